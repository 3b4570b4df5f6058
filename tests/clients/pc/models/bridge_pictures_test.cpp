// The bridges' pictures, probed pixel by pixel at the application's device pixel ratio: the call
// picture by number of participants, the activity item's picture, the contact's disc with
// initials or the phone icon, the server contact's brand icon, the presence badges, the
// meetroom picture and its participant badge; the contact's picture cache by requested width;
// and the meetroom's file answers, each dropping one reference. The whole suite runs again in a
// child process at a ratio of 2 (QT_SCALE_FACTOR=2), where the "@2x" icons are drawn.
#include "desktop_fixture.h"

#include "client_core/models/user_picture.h"
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/meetroom_bridges.h"
#include "clients/pc/models/picture_support.h"
#include "clients/pc/resources/compiled_resources.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/roster_entry.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

const QColor kTransparent(0, 0, 0, 0);
const QColor kWhite(255, 255, 255);

// The ratio this run draws at: 2 in the child run, else 1.
double expectedRatio()
{
    const char* factor = getenv("QT_SCALE_FACTOR");
    return factor && std::string(factor) == "2" ? 2.0 : 1.0;
}

// The colour at logical point (x, y) of the picture (the device pixel under it).
QColor probe(const QPixmap& picture, double x, double y)
{
    const double ratio = picture.devicePixelRatio();
    return picture.toImage().pixelColor(int(x * ratio), int(y * ratio));
}

::testing::AssertionResult near(const QColor& expected, const QColor& actual)
{
    const int tolerance = 8;
    if (std::abs(expected.red() - actual.red()) <= tolerance &&
        std::abs(expected.green() - actual.green()) <= tolerance &&
        std::abs(expected.blue() - actual.blue()) <= tolerance &&
        std::abs(expected.alpha() - actual.alpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << expected.name(QColor::HexArgb).toStdString() << ", got "
           << actual.name(QColor::HexArgb).toStdString();
}

bool whitish(const QColor& c)
{
    return c.alpha() > 230 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

struct Probe
{
    double x, y;
    int who; // 0..2: the contact in that slot of the table; -1 transparent
};

class BridgePictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        desktoptest::initDesktop();
        PcClient::Resources::initCompiledResources();
        PcClient::Resources::initCompiledResourcesX2();
        ASSERT_EQ(expectedRatio(), Pc::pictureRatio());
    }
    void TearDown() override
    {
        for (Pc::ModelBase* model : m_kept)
            model->release(this, __FILE__, __LINE__);
        desktoptest::deliverPosted();
    }
    // A contact made from a directory record (names give initials and colour).
    Pc::Contact* person(const char* jid, const char* first, const char* last)
    {
        ZvManagementClientMessages::DirectoryServiceRecord record = {};
        zv_string_copy(record.m_jid, sizeof(record.m_jid), jid);
        zv_string_copy(record.m_firstName, sizeof(record.m_firstName), first);
        zv_string_copy(record.m_lastName, sizeof(record.m_lastName), last);
        Core::Contact* core =
            desktoptest::hub()->createContact({this, __FILE__, __LINE__}, &record);
        return keep(static_cast<Pc::Contact*>(core));
    }
    // Three people whose discs differ in colour.
    std::vector<Pc::Contact*> threeColours()
    {
        std::vector<Pc::Contact*> people;
        std::set<uint32_t> colours;
        const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus", "Hal",
                               "Ida", "Jon", "Kim", "Lou", "Max", "Ned", "Oli", "Pam"};
        for (const char* name : names) {
            const std::string jid = std::string(name) + "@pictures.example";
            Pc::Contact* contact = person(jid.c_str(), name, "Tester");
            if (colours.insert(contact->getUserPictureParameters()->backgroundColour).second)
                people.push_back(contact);
            if (people.size() == 3)
                break;
        }
        return people;
    }
    template <typename Model> Model* keep(Model* model)
    {
        m_kept.push_back(model);
        return model;
    }
    static QColor discOf(Pc::Contact* contact)
    {
        return QColor::fromRgba(contact->getUserPictureParameters()->backgroundColour);
    }
    std::vector<Pc::ModelBase*> m_kept;
};

TEST_F(BridgePictures, CallPictureByNumberOfParticipants)
{
    std::vector<Pc::Contact*> people = threeColours();
    ASSERT_EQ(3u, people.size());
    // Slot 1 (contacts[0]) is the first participant, slot 3 ([2]) the second, slot 2 the third.
    struct Case
    {
        const char* title;
        int filled;
        std::vector<Probe> probes; // who: index into people (0 first, 1 second, 2 third)
    };
    const Case cases[] = {
        {"one: full size", 1, {{16, 3, 0}, {1, 1, -1}, {31, 31, -1}}},
        {"two: 28 at 0 and 4", 2, {{18, 29, 0}, {4, 8, 1}, {31, 1, -1}, {1, 31, -1}}},
        {"three: 24 at 0, 4, 8", 3, {{20, 29, 0}, {5, 5, 1}, {16, 6, 2}, {2, 30, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Core::CallPictureParameters parameters = {};
        parameters.contacts[0] = people[0];
        if (c.filled >= 2)
            parameters.contacts[2] = people[1];
        if (c.filled >= 3)
            parameters.contacts[1] = people[2];
        const QPixmap picture = Pc::Call::generatePicture(&parameters);
        EXPECT_EQ(int(32 * expectedRatio()), picture.width());
        EXPECT_EQ(expectedRatio(), picture.devicePixelRatio());
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            EXPECT_TRUE(near(p.who < 0 ? kTransparent : discOf(people[size_t(p.who)]),
                             probe(picture, p.x, p.y)));
        }
    }

    // No participant: the bridge icon alone; no parameters: the icon on a grey disc.
    Core::CallPictureParameters none = {};
    const QPixmap empty = Pc::Call::generatePicture(&none);
    EXPECT_TRUE(near(kTransparent, probe(empty, 16, 3)));
    EXPECT_TRUE(whitish(probe(empty, 16, 11)));
    const QPixmap grey = Pc::Call::generatePicture(nullptr);
    EXPECT_TRUE(near(QColor(141, 156, 170), probe(grey, 16, 3)));
    EXPECT_TRUE(whitish(probe(grey, 16, 11)));
    EXPECT_TRUE(near(kTransparent, probe(grey, 1, 1)));

    // A meetroom call draws the meetroom's picture: its colour and the meetroom icon.
    Core::CallPictureParameters room = {};
    room.isMeetroomCall = true;
    room.meetroom.backgroundColour = 0xFF804020;
    const QPixmap meetroom = Pc::Call::generatePicture(&room);
    EXPECT_TRUE(near(QColor(0x80, 0x40, 0x20), probe(meetroom, 16, 3)));
    EXPECT_TRUE(whitish(probe(meetroom, 16, 24.5)));
    const QPixmap direct = Pc::Meetroom::generatePicture(&room.meetroom);
    EXPECT_EQ(direct.toImage(), meetroom.toImage());
}

TEST_F(BridgePictures, ContactDiscInitialsPhoneServerAndDirectoryPictures)
{
    Pc::Contact* ann = person("ann@pictures.example", "Ann", "Example");
    const QPixmap picture = ann->getUserPicture(QSize(32, 32));
    EXPECT_EQ(int(32 * expectedRatio()), picture.width());
    EXPECT_TRUE(near(discOf(ann), probe(picture, 16, 3)));
    EXPECT_TRUE(near(kTransparent, probe(picture, 1, 1)));
    int white = 0;
    for (int y = 10; y < 22; ++y)
        for (int x = 6; x < 26; ++x)
            white += whitish(probe(picture, x, y));
    EXPECT_GT(white, 8) << "the initials in white";

    // A bare number: the phone icon instead of initials.
    desktoptest::hub()->deletingObject(); // the events mutex
    Core::Contact* core = desktoptest::hub()->createContact(
        {this, __FILE__, __LINE__}, Core::CONTACT_METHOD_TYPE_PHONE, "+441234567", 10, 0, nullptr);
    desktoptest::hub()->doneDeletingObject();
    Pc::Contact* phone = keep(static_cast<Pc::Contact*>(core));
    ASSERT_TRUE(phone->getUserPictureParameters()->phoneIcon);
    const QPixmap phonePicture = phone->getUserPicture(QSize(32, 32));
    const QImage icon = Pc::resourceIcon("avatar-icon-phone", expectedRatio()).toImage();
    ASSERT_EQ(phonePicture.width(), icon.width());
    int iconPixels = 0, matching = 0;
    const QImage drawn = phonePicture.toImage();
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (icon.pixelColor(x, y).alpha() == 255) {
                ++iconPixels;
                matching += whitish(drawn.pixelColor(x, y));
            }
    EXPECT_GT(iconPixels, 20);
    EXPECT_EQ(iconPixels, matching) << "the phone icon over the disc";

    // The directory picture shows initials even for a number-only record, and is stretched to
    // the size asked for.
    ZvManagementClientMessages::DirectoryServiceRecord record = {};
    zv_string_copy(record.m_firstName, sizeof(record.m_firstName), "Ann");
    zv_string_copy(record.m_mobile, sizeof(record.m_mobile), "+441234567");
    const QPixmap directory = Pc::Contact::generateUserPicture(&record, QSize(20, 10));
    EXPECT_EQ(int(std::lround(20 * expectedRatio())), directory.width());
    EXPECT_EQ(int(std::lround(10 * expectedRatio())), directory.height());

    // The server contact: the brand icon at 128 device pixels, scaled down on request.
    Pc::Contact* server = static_cast<Pc::Contact*>(desktoptest::hub()->getServerContact());
    ASSERT_NE(nullptr, server);
    server->clearCachedPictures();
    const QPixmap brand = server->getUserPicture(QSize(-1, -1));
    EXPECT_EQ(QSize(128, 128), brand.size());
    EXPECT_TRUE(near(QColor(0x30, 0x50, 0xa0), brand.toImage().pixelColor(64, 64)));
    const QPixmap small = server->getUserPicture(QSize(24, 24));
    EXPECT_EQ(int(std::lround(24 * expectedRatio())), small.width());
    server->clearCachedPictures();
}

TEST_F(BridgePictures, PresenceBadgesCentredOnTheTopRightCorner)
{
    const QColor ring(255, 255, 255);
    const QColor offline(0, 0, 0);
    struct Case
    {
        const char* title;
        ::Xmpp::PRESENCE_STATE state; // PRESENCE_STATE_NONE with "none" below: no update
        bool update;
        std::vector<std::pair<QPointF, QColor>> probes;
    };
    const QColor red(255, 59, 48), green(61, 189, 73);
    const Case cases[] = {
        {"unknown: no badge", ::Xmpp::PRESENCE_STATE_NONE, false, {{{36, 4}, kTransparent}}},
        {"offline: a ring",
         ::Xmpp::PRESENCE_STATE_NONE,
         true,
         {{{32, 8}, ring}, {{23.5, 8}, ring}}},
        {"busy: red dot, white bar",
         ::Xmpp::PRESENCE_STATE_DND,
         true,
         {{{32, 8}, kWhite}, {{32, 3}, red}, {{23.5, 8}, ring}}},
        {"online: green dot",
         ::Xmpp::PRESENCE_STATE_AVAILABLE,
         true,
         {{{32, 8}, green}, {{23.5, 8}, ring}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string jid = "badge" + std::to_string(++n) + "@pictures.example";
        Pc::Contact* contact = person(jid.c_str(), "Bea", "Badge");
        if (c.update) {
            const modeltest::RosterEntry entry(jid, c.state, ::Xmpp::CLIENT_TYPE_PC);
            desktoptest::hub()->deletingObject();
            contact->update(&entry);
            desktoptest::hub()->doneDeletingObject();
            desktoptest::deliverPosted();
        }
        const QPixmap picture = contact->drawAvatarWithPresence(ring, offline);
        EXPECT_EQ(int(40 * expectedRatio()), picture.width());
        EXPECT_TRUE(near(discOf(contact), probe(picture, 16, 11))) << "the picture at (0, 8)";
        for (const auto& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.first.x()) + "," + std::to_string(p.first.y()));
            EXPECT_TRUE(near(p.second, probe(picture, p.first.x(), p.first.y())));
        }
        if (c.state == ::Xmpp::PRESENCE_STATE_NONE && c.update) {
            // The ring's pen in the offline colour, 7 to the right of the centre.
            const int darkest =
                std::min(probe(picture, 38.5, 8).red(), probe(picture, 39, 8).red());
            EXPECT_LT(darkest, 160);
        }
    }
}

TEST_F(BridgePictures, ContactPictureCacheByRequestedWidth)
{
    Pc::Contact* cid = person("cid@pictures.example", "Cid", "Cache");
    // One width, two heights: one pixmap.
    const QPixmap first = cid->getUserPicture(QSize(24, 24));
    const QPixmap second = cid->getUserPicture(QSize(24, 40));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(int(std::lround(24 * expectedRatio())), first.width());
    // Never enlarged.
    const QPixmap large = cid->getUserPicture(QSize(64, 64));
    EXPECT_EQ(int(32 * expectedRatio()), large.width());
    // A negative size: the full picture.
    EXPECT_EQ(int(32 * expectedRatio()), cid->getUserPicture(QSize(-1, 10)).width());
    // Emptied: drawn afresh.
    cid->clearCachedPictures();
    EXPECT_NE(first.cacheKey(), cid->getUserPicture(QSize(24, 24)).cacheKey());

    // A raw 44 x 44 picture: scaled at 32 (and kept), returned as it is at 64 (not kept), and
    // returned whole for a negative size (not kept either).
    Core::UserPictureParameters colour = {};
    colour.backgroundColour = 0xFF102030;
    cid->setUserPicture(std::make_unique<Core::UserPicture>(&colour));
    cid->clearCachedPictures();
    const QPixmap at32 = cid->getUserPicture(QSize(32, 32));
    const int expected32 = int(std::lround(32 * expectedRatio()));
    EXPECT_EQ(QSize(std::min(44, expected32), std::min(44, expected32)), at32.size());
    if (expected32 < 44) {
        EXPECT_EQ(at32.cacheKey(), cid->getUserPicture(QSize(32, 32)).cacheKey());
    }
    const QPixmap at64 = cid->getUserPicture(QSize(64, 64));
    EXPECT_EQ(QSize(44, 44), at64.size());
    EXPECT_TRUE(near(QColor(0x10, 0x20, 0x30), at64.toImage().pixelColor(20, 20)));
    EXPECT_NE(at64.cacheKey(), cid->getUserPicture(QSize(64, 64)).cacheKey());
    const QPixmap whole = cid->getUserPicture(QSize(-1, -1));
    EXPECT_EQ(QSize(44, 44), whole.size());
    EXPECT_NE(whole.cacheKey(), cid->getUserPicture(QSize(-1, -1)).cacheKey());
    cid->setUserPicture(nullptr);
}

TEST_F(BridgePictures, ActivityItemWithoutRecentCall)
{
    desktoptest::hub()->deletingObject();
    Core::ActivityListItem* core =
        Core::createActivityListItem(desktoptest::hub(), {this, __FILE__, __LINE__}, nullptr);
    desktoptest::hub()->doneDeletingObject();
    auto* item = static_cast<Pc::ActivityListItem*>(core);
    const QPixmap picture = item->getPicture(QSize(16, 16));
    EXPECT_EQ(int(32 * expectedRatio()), picture.width()) << "never fitted";
    EXPECT_TRUE(near(QColor(170, 170, 170), probe(picture, 16, 3)));
    EXPECT_TRUE(whitish(probe(picture, 16, 11)));
    // The factory's reference is the core's: its release lets the bridge go.
    desktoptest::hub()->deletingObject();
    core->signalRelease(this, __FILE__, __LINE__);
    desktoptest::hub()->doneDeletingObject();
}

TEST_F(BridgePictures, MeetroomPictureBadgeAndFileAnswers)
{
    Core::MeetRoom* core = desktoptest::hub()->createMeetRoom({this, __FILE__, __LINE__});
    auto* room = keep(static_cast<Pc::Meetroom*>(core));
    // No call: the meetroom picture at (0, 8) and nothing else.
    const QPixmap plain = room->getPictureWithParticipantCount(QColor(255, 255, 255), QColor());
    EXPECT_EQ(int(45 * expectedRatio()), plain.width());
    EXPECT_EQ(int(40 * expectedRatio()), plain.height());
    const QPixmap own = room->getPicture(QSize(32, 32));
    EXPECT_TRUE(near(probe(own, 16, 3), probe(plain, 16, 11)));
    for (double x : {24.0, 32.0, 40.0})
        EXPECT_TRUE(near(kTransparent, probe(plain, x, 2))) << x;

    // The badge: measured text width w (at least 12), left = 30 - w / 2; "7" is 4 wider than w,
    // "99+" exactly w.
    for (unsigned count : {7u, 100u}) {
        SCOPED_TRACE(count);
        QPixmap picture = Pc::newPicture(45, 40, expectedRatio());
        QPainter painter(&picture);
        const QString text = count < 100 ? QString::number(count) : QStringLiteral("99+");
        int w =
            painter.boundingRect(QRect(0, 0, 100, 100), Qt::AlignLeft | Qt::AlignTop, text).width();
        w = std::max(w, 12);
        const int left = 30 - w / 2;
        const int inner = count < 100 ? w + 4 : w;
        Pc::drawParticipantBadge(&painter, count, QColor(0, 0, 255));
        painter.end();
        if (count == 7) {
            EXPECT_EQ(24, left) << "a single digit is laid out as 12 wide";
        }
        // Probed inside the picture only (a wide badge runs off its right edge).
        const QColor green(50, 189, 73), blue(0, 0, 255);
        const std::vector<std::pair<double, QColor>> probes = {
            {left - 3, kTransparent},    {left - 1, blue},     {left + 1.5, green},
            {left + inner - 1.5, green}, {left + inner, blue}, {left + inner + 3, kTransparent}};
        for (const auto& p : probes)
            if (p.first + 1 <= 45) {
                EXPECT_TRUE(near(p.second, probe(picture, p.first, 8))) << p.first;
            }
        int white = 0;
        for (int x = left; x < left + inner; ++x)
            for (int y = 2; y < 14; ++y)
                white += whitish(probe(picture, x, y));
        EXPECT_GT(white, 2) << "the count in white";
    }

    // Each file answer drops one reference.
    room->reference(this, __FILE__, __LINE__);
    room->reference(this, __FILE__, __LINE__);
    const uint32_t before = room->getReferenceCount();
    room->fileLoaded(QByteArray("archive"));
    EXPECT_EQ(before - 1, room->getReferenceCount());
    room->fileFailed();
    EXPECT_EQ(before - 2, room->getReferenceCount());
}

// The suite again at a device pixel ratio of 2, in a child process of this program.
TEST(BridgePicturesAtRatioTwo, SameTablesWithTheHighResolutionIcons)
{
    if (expectedRatio() == 2.0)
        GTEST_SKIP() << "already the child run";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QT_SCALE_FACTOR", "2", 1);
        execl("/proc/self/exe", "tests_clients_pc_models", "--gtest_filter=BridgePictures.*",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
