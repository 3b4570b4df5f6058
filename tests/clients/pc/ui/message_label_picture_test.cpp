// test-labels: network
// A chat bubble's picture, fetched through the file cache from a TLS server on loopback
// (openssl s_server -HTTP) whose certificate comes from a test authority added to Qt's default
// SSL configuration: a wide picture appears under the text at the sidebar's width, data that is
// no picture leaves the text alone, and a bubble destroyed while its download runs is never
// called back.
#include "clients/pc/ui/chat/chat_window.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace PcClient::Ui;

class PlainChat : public ChatWindow
{
public:
    explicit PlainChat(bool sidebar) : ChatWindow(true, sidebar, false, nullptr) {}
    bool sendMessage(const QString&) override { return false; }
};

// A whole HTTP answer: s_server -HTTP sends the file as it is.
std::string answer(const std::string& type, const std::string& body)
{
    return "HTTP/1.0 200 ok\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class MessageLabelPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::initDesktop();
        s_caches = new zvtest::TempDir();
        s_site = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        QImage wide(600, 40, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
        s_site->write("wide.png", answer("image/png", png.toStdString()));
        s_site->write("again.png", answer("image/png", png.toStdString()));
        s_site->write("text.png", answer("text/plain", "this is not a picture"));

        zvtest::TestCertificates& set = zvtest::TestCertificates::shared();
        if (!set.ok()) {
            s_error = set.error();
            return;
        }
        s_tls = zvtest::startHttpsFileServer(set.server(zvtest::TestCertificates::GOOD),
                                             s_site->path(), &s_port);
        if (!s_tls) {
            s_error = "openssl s_server did not start";
            return;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities += QSslCertificate::fromPath(QString::fromStdString(set.rootPath()));
        tls.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    static void TearDownTestSuite()
    {
        delete s_tls;
        delete s_site;
        delete s_caches;
        unsetenv("XDG_CACHE_HOME");
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
    }
    static QString url(const char* name)
    {
        return QString("https://127.0.0.1:%1/%2").arg(s_port).arg(name);
    }

    static zvtest::TempDir* s_caches;
    static zvtest::TempDir* s_site;
    static zvtest::ChildProcess* s_tls;
    static unsigned short s_port;
    static std::string s_error;
};

zvtest::TempDir* MessageLabelPicture::s_caches = nullptr;
zvtest::TempDir* MessageLabelPicture::s_site = nullptr;
zvtest::ChildProcess* MessageLabelPicture::s_tls = nullptr;
unsigned short MessageLabelPicture::s_port = 0;
std::string MessageLabelPicture::s_error;

TEST_F(MessageLabelPicture, PicturesAppearUnderTheTextAndOtherDataLeavesTheTextAlone)
{
    PlainChat sidebar(true);
    MessageLabel wide("look " + url("wide.png") + " here", false, &sidebar, nullptr);
    EXPECT_EQ(185, wide.maximumWidth());
    ASSERT_TRUE(uitest::runUntil([&] { return !wide.downloadPending(); }));
    ASSERT_NE(nullptr, wide.pictureLabel());
    EXPECT_EQ(185, wide.pictureLabel()->pixmap(Qt::ReturnByValue).width());
    EXPECT_EQ(203, wide.maximumWidth());
    EXPECT_TRUE(wide.textLabel()->text().contains("<a href=\"" + url("wide.png") + "\">"));

    PlainChat full(false);
    MessageLabel text(url("text.png"), true, &full, nullptr);
    EXPECT_EQ("local", text.objectName().toStdString());
    ASSERT_TRUE(uitest::runUntil([&] { return !text.downloadPending(); }));
    EXPECT_EQ(nullptr, text.pictureLabel());
    EXPECT_TRUE(text.textLabel()->text().contains("<a href="));
}

TEST_F(MessageLabelPicture, ABubbleDestroyedDuringItsDownloadIsNeverCalledBack)
{
    PlainChat chat(false);
    auto early = std::make_unique<MessageLabel>(url("again.png"), false, &chat, nullptr);
    ASSERT_TRUE(early->downloadPending());
    early.reset();
    // A second bubble waits for the same download; the first one's memory is gone by then.
    MessageLabel later(url("again.png"), false, &chat, nullptr);
    ASSERT_TRUE(uitest::runUntil([&] { return !later.downloadPending(); }));
    ASSERT_NE(nullptr, later.pictureLabel());
    EXPECT_EQ(600, later.pictureLabel()->pixmap(Qt::ReturnByValue).width());
    EXPECT_EQ(622, later.maximumWidth());
}

} // namespace
