// The developers' debug windows that the main window's debug menu opens: network, media
// sessions, models, XMPP and the media framework's command line. The main window makes each
// once, without parent; they do not keep the application running. Their text views come with
// the debug windows themselves; until then each is an empty window with its title.
#pragma once

#include <QWidget>

namespace PcClient {
namespace Ui {

class DebugWindow : public QWidget
{
    Q_OBJECT
public:
    DebugWindow(const QString& title, QWidget* parent);
};

class NetworkDebugWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit NetworkDebugWindow(QWidget* parent);
};

class MediaSessionsWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit MediaSessionsWindow(QWidget* parent);
};

class ModelsWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit ModelsWindow(QWidget* parent);
};

class XmppDebugWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit XmppDebugWindow(QWidget* parent);
};

class MediaDebugWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MediaDebugWindow(QWidget* parent);
};

} // namespace Ui
} // namespace PcClient
