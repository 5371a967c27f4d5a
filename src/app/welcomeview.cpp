/*
 * Builds a white page with one row per wizard, a large icon button beside a heading and a
 * description, and ties those rows to menu commands. The constructor goes through a local table,
 * stores each new button in its member and records button, texts and command in m_tiles.
 * BindCommands walks m_tiles later and connects each row to the router's action for its command;
 * until then a click starts nothing.
 */
#include "app/welcomeview.h"

#include "app/mainframe.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QPushButton* wizardButton(QWidget* parent, QStyle::StandardPixmap icon)
{
    auto* b = new QPushButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(48, 48));
    b->setFixedSize(72, 72);
    return b;
}
} // namespace

CWelcomeView::CWelcomeView(QWidget* parent) : QWidget(parent)
{
    // A child widget does not paint its palette's Window colour by itself; without this the white
    // set below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    // A wizard that cannot be started reads as such.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    setPalette(p);

    auto* title = new QLabel(QStringLiteral("Welcome to Kovarin for Exchange"));
    QFont tf(QStringLiteral("Arial"));
    tf.setPixelSize(16);
    tf.setBold(true);
    title->setFont(tf);

    QFont labelFont = font();
    labelFont.setPixelSize(22);

    struct Row {
        QPushButton** button;
        QStyle::StandardPixmap icon;
        const char* label;
        const char* description;
        UINT command;
    };
    const Row rows[] = {
        {&m_btnConfig, QStyle::SP_FileDialogDetailedView, "Configuration Wizard",
         "Moves the Exchange databases, transaction logs and system files onto storage LUNs.", Cmd::ConfigWizard},
        {&m_btnBackup, QStyle::SP_DriveHDIcon, "Backup Wizard",
         "Backs up or verifies storage groups at once or as a scheduled job.", Cmd::BackupWizard},
        {&m_btnRestore, QStyle::SP_BrowserReload, "Restore Wizard",
         "Restores storage groups or databases from a backup.", Cmd::RestoreWizard},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(24);
    int r = 0;
    for (const Row& row : rows) {
        *row.button = wizardButton(this, row.icon);
        // Both texts are made without a parent; they become children of the view when the grid
        // joins its layout below, and are deleted with it.
        auto* label = new QLabel(QString::fromLatin1(row.label));
        label->setFont(labelFont);
        auto* description = new QLabel(QString::fromLatin1(row.description));
        description->setWordWrap(true);
        m_tiles.push_back({*row.button, {label, description}, row.command});
        auto* text = new QVBoxLayout;
        text->addWidget(label);
        text->addWidget(description);
        grid->addWidget(*row.button, r, 0, Qt::AlignTop);
        grid->addLayout(text, r, 1);
        ++r;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addLayout(grid);
    layout->addStretch(1);
}

// Call it once per view: a second call would connect each click again, and one press would trigger
// the command twice.
void CWelcomeView::BindCommands(CCmdRouter* router)
{
    // Each button is its command: enabled when the command is, and
    // triggering it goes through the same routing as the menu.
    for (const Tile& tile : m_tiles) {
        QAction* action = router->action(tile.command);
        QPushButton* b = tile.button;
        const QList<QWidget*> texts = tile.texts;
        auto follow = [b, texts, action] {
            b->setEnabled(action->isEnabled());
            for (QWidget* t : texts)
                t->setEnabled(action->isEnabled());
        };
        // The changed signal reports later changes only, so the present state is copied once here.
        follow();
        // With b as context the connection ends when the button is deleted, so follow never
        // touches a dead button.
        connect(action, &QAction::changed, b, follow);
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
    }
}
