// A window of the Wayland journey: a full-screen window painting a known pattern, two halves of
// the colours read from its standard input ("RRGGBB RRGGBB" per line; "quit" or the end of the
// input closes it). Each painted pattern is confirmed with "painted RRGGBB RRGGBB" on standard
// output, so that the journey waits for it instead of for a time. "animate" swaps the two
// colours at every frame the compositor asks for, for a screen that changes all the time;
// "count" fills it with one of eight greys (16, 48, ... 240), the next at every frame, so that
// a receiver counts the pictures it gets by the changes of grey. A line of colours ends the
// changes: the pattern stands still again, in those colours.
// Otherwise it paints itself again four times a second, as a desktop's clock or cursor does: a
// compositor sends a screen cast a picture only when something on the screen was drawn, and a
// cast that starts on a screen that stands still would have none to show.
#include <QApplication>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <utility>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

class PatternWindow : public QWidget
{
public:
    PatternWindow() : m_left(0xff, 0, 0), m_right(0, 0, 0xff)
    {
        auto* tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        tick->start(250);
    }

    void animate()
    {
        change([this]() { std::swap(m_left, m_right); });
    }

    void count()
    {
        change([this]() {
            m_grey = (m_grey + 1) % 8;
            const int v = 16 + 32 * m_grey;
            m_left = m_right = QColor(v, v, v);
        });
    }

    void setColours(const QColor& left, const QColor& right)
    {
        delete m_change;
        m_change = nullptr;
        m_left = left;
        m_right = right;
        m_confirm = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), m_left);
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), m_right);
        if (m_confirm) {
            printf("painted %s %s\n", qPrintable(m_left.name().mid(1)),
                   qPrintable(m_right.name().mid(1)));
            fflush(stdout);
            m_confirm = false;
        }
    }

private:
    // The pattern changes by `next` and is painted again as often as the event loop turns.
    template <typename Next> void change(Next next)
    {
        delete m_change;
        m_change = new QTimer(this);
        connect(m_change, &QTimer::timeout, this, [this, next]() {
            next();
            update();
        });
        m_change->start(0);
    }

    QColor m_left;
    QColor m_right;
    bool m_confirm = true;
    int m_grey = 0;
    QTimer* m_change = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PatternWindow window;
    window.setWindowTitle("zv pattern");
    window.showFullScreen();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char line[128] = {};
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        unsigned left = 0, right = 0;
        if (n <= 0 || strncmp(line, "quit", 4) == 0)
            app.quit();
        else if (strncmp(line, "animate", 7) == 0)
            window.animate();
        else if (strncmp(line, "count", 5) == 0)
            window.count();
        else if (sscanf(line, "%6x %6x", &left, &right) == 2)
            window.setColours(QColor(QRgb(left)), QColor(QRgb(right)));
    });
    return app.exec();
}
