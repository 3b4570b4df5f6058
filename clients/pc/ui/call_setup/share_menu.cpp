// The share menu: one row per monitor and application window this computer can present, in the
// order the sources arrive, rebuilt from a fresh look at the screen each time a menu opens. On a
// Wayland desktop its one row opens the desktop's own chooser, which lists what may be shared.
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/share_unavailable_notice.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace PcClient {
namespace Ui {

// ShareMenuEntry

ShareMenuEntry::ShareMenuEntry(bool inSidebar, Models::LocalVideoSource* source, QWidget* parent)
    : ListDialogItem(QString(), QString(), QString(), parent), m_source(source),
      m_inSidebar(inSidebar)
{
    setMinimumHeight(44);
    if (inSidebar)
        setObjectName("sidebarItem");
    connect(m_source, &Models::LocalVideoSource::signalTitleChanged, this,
            &ShareMenuEntry::titleChanged);
    titleChanged();
}

void ShareMenuEntry::titleChanged()
{
    char title[256] = {};
    m_source->getTitle(title, sizeof(title));
    // Window titles come from other programs: escaped, so markup in them shows as typed.
    setText(labelTextFromCore(title, sizeof(title)));
    if (m_source->getMonitorId() != 0 && m_inSidebar)
        setIcon(m_source->getSidebarIcon());
    else
        setIcon(m_source->getDefaultIcon());
}

void ShareMenuEntry::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT entryClicked(m_source);
}

// ShareMenu

ShareMenu::ShareMenu(bool inSidebar, bool presentOnClick, QWidget* parent)
    : ScrollAreaHintChildSize(false, parent), m_inSidebar(inSidebar),
      m_presentOnClick(presentOnClick)
{
    setMinimumHeight(44);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (inSidebar)
        setObjectName("sidebarShareMenu");
    m_rowsLayout = new QVBoxLayout();
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_unavailable = new QLabel(tr("lan_tcequip_share_unavailable"));
    m_unavailable->setObjectName("shareMenuUnavailable");
    m_unavailable->setWordWrap(true);
    m_unavailable->setMargin(12);
    m_unavailable->hide();
    m_rowsLayout->addWidget(m_unavailable);
    m_rowsLayout->addStretch(1);
    m_content = new SolidBackgroundWidget(this);
    m_content->setLayout(m_rowsLayout);
    if (Models::LocalVideoSourceList* list = Models::getExtendedVideoSources()) {
        list->enumerate(this);
        connect(list, &Models::LocalVideoSourceList::signalSourceAdded, this,
                &ShareMenu::localVideoSourceAdded);
        connect(list, &Models::LocalVideoSourceList::signalSourceRemoved, this,
                &ShareMenu::localVideoSourceRemoved);
    }
    setWidget(m_content);
    updateUnavailable();
}

std::vector<ShareMenuEntry*> ShareMenu::rows() const
{
    std::vector<ShareMenuEntry*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<ShareMenuEntry*>(m_rowsLayout->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void ShareMenu::source(ClientCore::Models::LocalVideoSource* source)
{
    if (auto* desktop = dynamic_cast<Models::LocalVideoSource*>(source))
        localVideoSourceAdded(desktop);
}

void ShareMenu::localVideoSourceAdded(Models::LocalVideoSource* source)
{
    // A source the refresh already listed keeps its row.
    if (!source || m_rows.count(source))
        return;
    auto* row = new ShareMenuEntry(m_inSidebar, source, nullptr);
    connect(row, &ShareMenuEntry::entryClicked, this, &ShareMenu::sourceEntryClicked);
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    m_rows[source] = row;
    Q_EMIT shareOptionAdded();
}

void ShareMenu::localVideoSourceRemoved(Models::LocalVideoSource* source)
{
    auto found = m_rows.find(source);
    if (found == m_rows.end())
        return;
    found->second->deleteLater();
    m_rows.erase(found);
}

void ShareMenu::sourceEntryClicked(Models::LocalVideoSource* source)
{
    if (!Models::sourceNeedsChooser(source)) {
        shareSource(source);
        return;
    }
    // The desktop's chooser picks the monitor or window; until it answers, and after it was
    // cancelled, the call stays as it is.
    QPointer<Models::LocalVideoSource> chosen(source);
    Q_EMIT chooserAsked();
    Models::chooseScreenShare(this, [this, chosen](ClientCore::Os::SCREEN_SHARE_CHOICE choice) {
        if (choice == ClientCore::Os::SCREEN_SHARE_CHOICE_UNAVAILABLE)
            updateUnavailable();
        else if (choice != ClientCore::Os::SCREEN_SHARE_CHOICE_CANCELLED && chosen)
            shareSource(chosen);
    });
}

void ShareMenu::shareSource(Models::LocalVideoSource* source)
{
    if (m_inSidebar || m_presentOnClick)
        Models::presentStream(source);
    else
        Q_EMIT sourceSelected(source);
}

void ShareMenu::menuShown()
{
    for (auto& entry : m_rows)
        delete entry.second;
    m_rows.clear();
    if (Models::LocalVideoSourceList* list = Models::getExtendedVideoSources()) {
        list->repopulateList();
        list->enumerate(this);
    }
    updateUnavailable();
}

void ShareMenu::updateUnavailable()
{
    const bool unavailable = !ClientCore::Os::screenSharingAvailable();
    if (unavailable) {
        for (auto& entry : m_rows)
            delete entry.second;
        m_rows.clear();
    }
    // With what the last look or share found missing.
    if (unavailable)
        m_unavailable->setText(
            tr("lan_tcequip_share_unavailable") + "\n" +
            ShareUnavailableNotice::missingText(ClientCore::Os::screenShareMissing()));
    m_unavailable->setVisible(unavailable);
}

bool ShareMenu::isEmpty()
{
    return m_rows.empty();
}

// ShareApplicationTopPanel

ShareApplicationTopPanel::ShareApplicationTopPanel(QWidget* parent) : MagicMenuWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_shareMenu = new ShareMenu(false, true, this);
    box->addWidget(m_shareMenu);
    connect(m_shareMenu, &ShareMenu::shareOptionAdded, this,
            &ShareApplicationTopPanel::resizeWidget);
    connect(m_shareMenu, &ShareMenu::chooserAsked, this, &MagicMenuWidget::trigger);
}

void ShareApplicationTopPanel::menuShown()
{
    m_shareMenu->menuShown();
}

void ShareApplicationTopPanel::resizeWidget()
{
    adjustSize();
    if (parentWidget())
        parentWidget()->adjustSize();
}

QSize ShareApplicationTopPanel::sizeHint() const
{
    const QSize hint = m_shareMenu->sizeHint();
    return QSize(std::clamp(hint.width(), 240, 400), std::clamp(hint.height(), 1, 220));
}

} // namespace Ui
} // namespace PcClient
