// What a person sees of a window, checked from its rendered picture: every visible control's text
// fits its contents rectangle (font metrics), its ink stands out from what is behind it (4.5:1
// for text, 3:1 for large text, icons and control edges) in each state the control can show
// (normal, hover, pressed, checked, disabled, focused), every text any widget paints (a list
// row's preview, a delegate's lines, rich text; painted_text.h) has that contrast in its own
// colour against what is behind it, a checked box renders differently from an unchecked one, a
// keyboard focus frame shows, and no Qt style warning is printed while it is drawn.
//
// How to use (UI thread, after uitest::initApplication):
// 1. LookCheck check(folder): starts catching Qt's messages; the folder keeps one PNG a screen.
// 2. check.screen("name", window) for each screen state, with the window shown at its size.
// 3. check.faults() lists each failing control as "window: control (class): what"; screens()
//    the screens checked. The destructor gives the message handler back.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace uitest {

// The WCAG 2.1 contrast ratio of two colours (1 to 21), alpha ignored.
double contrastRatio(QRgb a, QRgb b);
// The colour most pixels of the area have (its background) and the largest contrast of any
// pixel of the area against it (its ink).
QRgb dominantColour(const QImage& image, const QRect& area);
double inkContrast(const QImage& image, const QRect& area, QRgb background);

class LookCheck
{
public:
    explicit LookCheck(const std::string& folder);
    ~LookCheck();
    LookCheck(const LookCheck&) = delete;
    LookCheck& operator=(const LookCheck&) = delete;

    // Checks every visible control of the window (a top-level widget, shown) and saves its
    // picture as folder/name.png. The controls' states are put back as they were.
    void screen(const std::string& name, QWidget* window);

    const std::vector<std::string>& faults() const { return m_faults; }
    const std::vector<std::string>& screens() const { return m_screens; }
    // Qt's warnings seen since the start that are not about style (kept for the log).
    const std::vector<std::string>& otherMessages() const { return m_otherMessages; }

private:
    void control(QWidget* window, QWidget* widget);
    void textFits(QWidget* widget);
    void inkInStates(QWidget* window, QWidget* widget);
    void paintedTextsStandOut(QWidget* window, QWidget* widget, const QImage& shot);
    void checkMarkShows(QWidget* window, QWidget* widget);
    void focusFrameShows(QWidget* window, QWidget* widget);
    void edgeShows(QWidget* window, QWidget* widget, const QImage& shot);
    void edgeOf(QWidget* window, QWidget* widget, QWidget* framed, const QImage& shot, int depth);
    void fault(QWidget* widget, const std::string& what);
    void takeMessages();

    std::string m_folder;
    std::string m_screen;
    std::vector<std::string> m_faults;
    std::vector<std::string> m_screens;
    std::vector<std::string> m_otherMessages;
};

} // namespace uitest
