// The default brand's content: every translation key the program uses has an English text with
// the placeholders its code fills in, the built translation answers each key in the context the
// code asks in, and every compiled-in picture the UI names exists.
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// The table: key -> text; a duplicate or malformed line is reported through problems.
std::map<QString, QString> readTable(std::string* problems)
{
    const QString table = QString::fromStdString(
        zvtest::readFile(uitest::sourceDir() + "/clients/pc/brand/translations/en_US.tsv"));
    std::map<QString, QString> texts;
    for (const QString& line : table.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int tab = line.indexOf('\t');
        const QString key = line.left(tab);
        if (tab < 0 || !key.startsWith("lan_") || texts.count(key))
            *problems += "bad or repeated line: " + line.toStdString() + "\n";
        else
            texts[key] = line.mid(tab + 1);
    }
    return texts;
}

// The sources of the program that show translated texts.
QStringList programSources(const QStringList& folders)
{
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(QString::fromStdString(uitest::sourceDir()) + "/" + folder,
                        {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

// Each key the code of the folders names, with the most .arg() calls seen chained to it.
std::map<QString, int> keysInCode(const QStringList& folders = {"clients", "client_core"})
{
    static const QRegularExpression key("\"(lan_[a-z0-9_]+)\"\\)?((?:\\s*\\.arg\\()?)");
    std::map<QString, int> keys;
    for (const QString& file : programSources(folders)) {
        const QString text = QString::fromStdString(zvtest::readFile(file.toStdString()));
        for (auto it = key.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            int args = 0;
            int at = m.capturedStart(2);
            // Count the chained .arg(...) calls, skipping each one's balanced parentheses.
            while (text.midRef(at).trimmed().startsWith(".arg(")) {
                at = text.indexOf(".arg(", at) + 5;
                for (int depth = 1; depth > 0 && at < text.size(); ++at)
                    depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
                ++args;
            }
            keys[m.captured(1)] = std::max(keys[m.captured(1)], args);
        }
    }
    return keys;
}

std::set<int> placeholders(const QString& text)
{
    static const QRegularExpression marker("%([1-9])");
    std::set<int> found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(1).toInt());
    return found;
}

class BrandContent : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uitest::initApplication(); }
};

TEST(BrandTexts, EveryKeyInTheCodeHasATextWithItsPlaceholders)
{
    std::string problems;
    const std::map<QString, QString> texts = readTable(&problems);
    EXPECT_GT(texts.size(), 200u);
    for (const auto& entry : texts) {
        // Placeholders count up from %1 without gaps.
        const std::set<int> found = placeholders(entry.second);
        if (!found.empty() && *found.rbegin() != int(found.size()))
            problems += entry.first.toStdString() + ": placeholders with a gap\n";
    }
    const std::map<QString, int> used = keysInCode();
    EXPECT_FALSE(used.empty());
    for (const auto& key : used) {
        const auto text = texts.find(key.first);
        if (text == texts.end() || text->second.trimmed().isEmpty()) {
            problems += key.first.toStdString() + ": no English text\n";
            continue;
        }
        // A key the code fills in needs exactly those placeholders (keys filled elsewhere than
        // where they are named cannot be counted here).
        if (key.second > 0 && int(placeholders(text->second).size()) != key.second)
            problems += key.first.toStdString() + ": the code fills " + std::to_string(key.second) +
                        " placeholders, the text has " +
                        std::to_string(placeholders(text->second).size()) + "\n";
    }
    EXPECT_EQ("", problems);
}

TEST_F(BrandContent, BuiltTranslationAnswersEveryKeyInItsContext)
{
    std::string problems;
    const std::map<QString, QString> texts = readTable(&problems);
    QTranslator translator;
    ASSERT_TRUE(translator.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    EXPECT_EQ("this computer", translator.translate("QObject", "lan_device_name_mac"));
    EXPECT_EQ("", translator.translate("NoSuchContext", "lan_device_name_mac"));

    // The contexts lupdate found in the sources.
    const QString collected = QString::fromStdString(
        zvtest::readFile(uitest::binaryDir() +
                         "/clients/pc/brand/translations/collected/pc_client_language_en_US.ts"));
    static const QRegularExpression context("<name>([^<]*)</name>|<source>([^<]*)</source>");
    QString current;
    std::set<QString> collectedKeys;
    for (auto it = context.globalMatch(collected); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            current = m.captured(1);
            continue;
        }
        const QString key = m.captured(2);
        collectedKeys.insert(key);
        const auto text = texts.find(key);
        if (text == texts.end()) {
            // A key lupdate collected from a tr() call that the table has no text for would show
            // as the key itself.
            if (key.startsWith("lan_"))
                problems += current.toStdString() + "/" + key.toStdString() + ": no English text\n";
            continue;
        }
        const QString got =
            translator.translate(current.toUtf8().constData(), key.toUtf8().constData());
        if (got != text->second)
            problems += current.toStdString() + "/" + key.toStdString() + ": \"" +
                        got.toStdString() + "\"\n";
    }
    // A key named in the desktop's code but not passed to tr() where lupdate can see it would
    // reach the screen untranslated. (The core's few keys go through the hub's own translator.)
    for (const auto& key : keysInCode({"clients"}))
        if (!collectedKeys.count(key.first))
            problems += key.first.toStdString() + ": not collected from a tr() call\n";
    EXPECT_EQ("", problems);
}

TEST_F(BrandContent, EveryPictureTheInterfaceNamesExists)
{
    // Literal resource paths; those built from a prefix or a pattern are checked by their tests.
    static const QRegularExpression path("\":(/[^\"%]+\\.(?:png|qss|xml))\"");
    std::string problems;
    int count = 0;
    for (const QString& file : programSources({"clients/pc/ui"})) {
        const QString text = QString::fromStdString(zvtest::readFile(file.toStdString()));
        for (auto it = path.globalMatch(text); it.hasNext();) {
            const QString name = ":" + it.next().captured(1);
            ++count;
            if (!QFile::exists(name))
                problems += file.toStdString() + ": " + name.toStdString() + "\n";
            // Pictures of the program's own bundles come at both resolutions.
            if (name.endsWith(".png") && !name.startsWith(":/brand/") && !name.contains("@2x")) {
                const QString twin = name.left(name.size() - 4) + "@2x.png";
                if (!QFile::exists(twin))
                    problems += file.toStdString() + ": " + twin.toStdString() + "\n";
            }
        }
    }
    EXPECT_GT(count, 8);
    EXPECT_EQ("", problems);
    EXPECT_TRUE(QFile::exists(":/qss/commonStyle.qss"));
}

} // namespace
