/*
 * Builds the wizard's pages other than selection and completing, checks each answer on Next and
 * chooses the page that follows. OnWizardNext and OnWizardBack return the template of the page to
 * go to, or -1 to stay; the Back tests mirror the Next tests, so a change to one needs the same
 * change in the other. Pages read each other's public members through Sibling, and the completing
 * page reads those members at the end. UpdateData(TRUE_) copies controls into members and
 * UpdateData(0) copies them back, so a handler has to read before it relies on a member or
 * rewrites the controls.
 */
#include "backup/backwzpages.h"

#include "backup/backupsettings.h"
#include "backup/backwzpage2.h"
#include "backup/schedpage.h"
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "engine/backupsets.h"
#include "platform/security/secretbuffer.h"
#include "platform/win/messagebox.h"
#include "ui/cmddlg.h"
#include "ui/verifysheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

// The items are 1 to 254 in order, so the index of a value is the value less one, which callers
// use to preselect. NoInsert keeps typed text out of the list and so preserves that relation.
// Typed text is limited in length only; its meaning is checked on Next.
QComboBox* countCombo(QWidget* parent, int id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("combo%1").arg(id));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (int n = 1; n <= 254; ++n)
        combo->addItem(QString::asprintf("%d", n));
    combo->lineEdit()->setMaxLength(3);
    combo->setMaximumWidth(90);
    return combo;
}

} // namespace

// --- what the inner pages share ---------------------------------------------

CBackWzInnerPage::CBackWzInnerPage(CServerConnection* connection, const char* title, const char* subtitle,
                                   bool showHelp)
    : m_pConn(connection), m_title(title), m_subtitle(subtitle), m_bShowHelp(showHelp)
{
}

// Derived pages call this first and stop if it fails: AddRadios, AddText and Body all depend on
// the m_pBody made here, and the header labels some pages reword are made here too.
BOOL CBackWzInnerPage::OnInitDialog()
{
    if (!CNewWizPage::OnInitDialog())
        return 0;
    CreateHeader(lit(m_title), lit(m_subtitle));
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    m_pBody = new QVBoxLayout;
    m_pBody->setContentsMargins(40, 12, 30, 8);
    m_pBody->setSpacing(8);
    // The stretch after the body takes up the spare height, so controls added to the body later
    // stay together at the top.
    if (outer) {
        outer->addLayout(m_pBody);
        outer->addStretch(1);
    }
    return TRUE_;
}

void CBackWzInnerPage::OnSetActive()
{
    // The Help button belongs to the wizard and is shared, so each page sets it on entry. A page
    // that overrides OnSetActive must call this one, or it inherits the previous page's setting.
    if (m_pWizard && m_pWizard->HelpButton())
        m_pWizard->HelpButton()->setVisible(m_bShowHelp);
}

// Brings the members up to date as the page is left, since the other pages look at the members and
// not at the controls.
BOOL CBackWzInnerPage::OnKillActive() { return UpdateData(TRUE_); }

// The order of the texts fixes the index that DDX_Radio stores, so reordering them changes the
// meaning of every test on that member. Object names count up from firstId: 1183 with four texts
// gives radio1183 to radio1186. The button group makes this set exclusive on its own, apart from
// other radios on the page.
QList<QRadioButton*> CBackWzInnerPage::AddRadios(int firstId, std::initializer_list<const char*> texts)
{
    QList<QRadioButton*> radios;
    auto* group = new QButtonGroup(this);
    int id = firstId;
    for (const char* text : texts) {
        auto* r = new QRadioButton(lit(text), this);
        r->setObjectName(QStringLiteral("radio%1").arg(id++));
        group->addButton(r);
        m_pBody->addWidget(r);
        radios << r;
    }
    return radios;
}

QLabel* CBackWzInnerPage::AddText(const QString& text, int id)
{
    auto* label = new QLabel(text, this);
    // Shown as plain text, so characters such as "<" are never taken as markup. An id of 0 leaves
    // the label without an object name.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (id)
        label->setObjectName(QStringLiteral("static%1").arg(id));
    m_pBody->addWidget(label);
    return label;
}

CBackWzPage2* CBackWzInnerPage::Selection() const
{
    // Not tested against the route; the result is null if that sibling is missing or of another
    // type, and callers check for it.
    return qobject_cast<CBackWzPage2*>(Sibling(BackWzIndex::Selection));
}

bool CBackWzInnerPage::VerifyOnly() const
{
    const auto* mode = qobject_cast<CBackWzPage21*>(Sibling(BackWzIndex::Mode));
    // The mode counts only while its page is on the route; otherwise the answer is false, meaning
    // a backup.
    return mode && SiblingOnRoute(BackWzIndex::Mode) && mode->m_nMode == 1;
}

bool CBackWzInnerPage::FarlinkPresent() const
{
    const CBackWzPage2* selection = Selection();
    // m_bFarlinkPresent starts out true, so before the selection page has decided it this reports
    // true. Only a missing selection page gives false by itself.
    return selection && selection->m_bFarlinkPresent;
}

bool CBackWzInnerPage::Deleting() const
{
    const auto* del = qobject_cast<CBackWzPage3*>(Sibling(BackWzIndex::Delete));
    // Index 0 is "Delete older backups". Together with the route test, this tells the pages after
    // it whether the retain page was visited.
    return del && SiblingOnRoute(BackWzIndex::Delete) && del->m_nDelete == 0;
}

// Without a connection both this and Exchange55 answer false, so routing falls to the non-VSS path
// and the wording to that of newer servers.
bool CBackWzInnerPage::VssMode() const { return m_pConn && m_pConn->VssMode(); }
bool CBackWzInnerPage::Exchange55() const { return m_pConn && m_pConn->Exchange55(); }

// --- index 0: welcome ----------------------------------------------------------

BOOL CBackWzPage1::OnInitDialog()
{
    if (!CNewWizPage::OnInitDialog())
        return 0;
    QWidget* content = CreateBigTitlePage(lit(kTitle));
    auto* text = new QLabel(QStringLiteral("This wizard helps you back up the storage groups of the connected "
                                           "Exchange server, or verify the databases and transaction logs in "
                                           "their most recent backups.\n\nYou can run the operation now or save it "
                                           "as a scheduled job.\n\nTo continue, click Next."),
                            content);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    if (auto* l = qobject_cast<QVBoxLayout*>(content->layout()))
        l->addWidget(text);
    // This sets the caption of the whole wizard, while the other pages put their titles in their
    // own headers.
    if (m_pWizard)
        m_pWizard->SetTitle(lit(kCaption));
    return TRUE_;
}

void CBackWzPage1::OnSetActive()
{
    // This page does not go through CBackWzInnerPage, so it has to hide the shared button itself
    // when the user comes back to it.
    if (m_pWizard && m_pWizard->HelpButton())
        m_pWizard->HelpButton()->setVisible(false);
}

// --- index 2: back up or verify ------------------------------------------------

CBackWzPage21::CBackWzPage21(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Back Up or Verify Databases and Transaction Logs",
                       "You can back up the storage groups or verify the databases and transaction logs in "
                       "existing backups.",
                       false)
{
}

BOOL CBackWzPage21::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    const bool old = Exchange55();
    AddText(QStringLiteral("What do you want to do?"));
    m_radMode = AddRadios(1190, {"&Back up the selected storage groups",
                                 "&Verify databases and transaction logs in the "});
    // The count ends the sentence of the second choice.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 0, 0);
    m_comboVerifyCount = countCombo(this, 1192);
    row->addWidget(m_comboVerifyCount);
    auto* tail = new QLabel(QStringLiteral("most recent unverified backups"), this);
    row->addWidget(tail);
    row->addStretch(1);
    Body()->addLayout(row);
    // Exchange 5.5 has databases rather than storage groups, so the header and both choices are
    // reworded. The header labels are found by object name and skipped if absent; the radios are
    // indexed directly and must exist by now.
    if (old) {
        if (auto* title = findChild<QLabel*>(QStringLiteral("static1026")))
            title->setText(QStringLiteral("Back Up or Verify Databases"));
        if (auto* sub = findChild<QLabel*>(QStringLiteral("static1030")))
            sub->setText(QStringLiteral("You can back up the databases in the Directory or Information Store or "
                                        "perform database verification for those databases in existing backups."));
        m_radMode[0]->setText(QStringLiteral("&Back up the selected databases"));
        m_radMode[1]->setText(QStringLiteral("&Verify databases in the "));
    }
    const KvrStoredBackupSettings stored = LoadStoredBackupSettings();
    // Index is count less one, so a stored count of 5 selects index 4, which shows "5". The string
    // is set as well, because UpdateData(0) below writes the combo from it.
    m_comboVerifyCount->setCurrentIndex(stored.verifyCount - 1);
    m_strVerifyCount = QString::number(stored.verifyCount);
    // One click toggles two radios, one off and one on; handling only the one turned on gives a
    // single update per change.
    for (QRadioButton* r : m_radMode)
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                OnModeChanged();
        });
    UpdateData(0);
    // Set directly because toggled fires only on a change, and the initial choice may not have
    // caused one that updates the combo.
    m_comboVerifyCount->setEnabled(m_nMode == 1);
    return TRUE_;
}

void CBackWzPage21::DoDataExchange(CDataExchange* pDX)
{
    DDX_Radio(pDX, m_radMode, m_nMode);
    DDX_CBString(pDX, m_comboVerifyCount, m_strVerifyCount);
}

// Reads the radio rather than m_nMode, which still holds the old choice until the next
// UpdateData(TRUE_).
void CBackWzPage21::OnModeChanged() { m_comboVerifyCount->setEnabled(m_radMode[1]->isChecked()); }

// The two modes check different things: a verification needs a valid count, while a backup needs
// an acceptable number of backup sets and usable storage. Either way the selection page must hold
// a record.
LRESULT CBackWzPage21::OnWizardNext()
{
    if (!UpdateData(TRUE_))
        return -1;
    CBackWzPage2* selection = Selection();
    if (!selection || !selection->m_pExchangeInfo || !m_pConn)
        return -1;
    if (m_nMode == 1) {
        KvrBackupChoices choices;
        choices.verifyOnly = true;
        choices.verifyCountText = m_strVerifyCount;
        // The management group is asked on a later page. Standard is given here so that this check
        // turns on the count alone.
        choices.managementGroup = KVR_MGMT_STANDARD;
        KvrBackupNumbers numbers;
        if (const QString refusal = ValidateBackupChoices(choices, &numbers); !refusal.isEmpty()) {
            KvrMessageBox(refusal);
            return -1;
        }
        // Written back only after the count has passed, so refused text never reaches the stored
        // settings.
        StoreBackupWriteBack(BackupWriteBack(choices, numbers));
        return BackWzTemplate::VerifyServer;
    }
    // The full list of sets is narrowed to the checked groups first, so the limit applies to what
    // this run would use and not to the whole server.
    const auto runSets = SelectBackupSets(selection->m_lstBackupSets, selection->m_pSelected);
    if (const QString tooMany = TooManyBackupSetsText(int(runSets.size())); !tooMany.isEmpty()) {
        KvrMessageBox(tooMany);
        return -1;
    }
    // Runs last, after the count of sets has been accepted. This page shows no message of its own
    // when it returns false.
    if (!CheckBackupStorage(m_pConn, selection->m_pSelected, selection->m_pExchangeInfo))
        return -1;
    return BackWzTemplate::MgmtGroup;
}

// --- the verification computer (indexes 3 and 9) -------------------------------

void CBackWzVerifyServerPage::AddServerControls()
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Verification &server:"), this);
    m_editServer = new QLineEdit(this);
    m_editServer->setObjectName(QStringLiteral("edit1116"));
    // Read-only because the name comes from the settings dialog; the user cannot type a computer
    // here.
    m_editServer->setReadOnly(true);
    label->setBuddy(m_editServer);
    auto* settings = new QPushButton(QStringLiteral("&Verification Settings..."), this);
    settings->setObjectName(QStringLiteral("button1078"));
    row->addWidget(label);
    row->addWidget(m_editServer, 1);
    row->addWidget(settings);
    Body()->addLayout(row);
    connect(settings, &QPushButton::clicked, this, &CBackWzVerifyServerPage::OnVerificationSettings);
    // Each of the two pages keeps its own copy, taken when its controls are built. The edit stays
    // empty until the caller runs UpdateData(0).
    if (m_pConn)
        m_strVerifyServer = m_pConn->Verification().m_strVerificationServer;
}

void CBackWzVerifyServerPage::OnVerificationSettings()
{
    if (!m_pConn)
        return;
    // Needed because the UpdateData(0) at the end rewrites every control of the page. Without it,
    // a radio clicked on the verify-after page since the last exchange would jump back.
    UpdateData(TRUE_);
    // An Exchange 5.5 server is verified by its own tool, on either page.
    if (QString computer; ChooseVerificationComputer(*m_pConn, this, &computer))
        m_strVerifyServer = computer;
    UpdateData(0);
}

bool CBackWzVerifyServerPage::CheckServer()
{
    // A name of nothing but spaces counts as missing. Whether the computer exists or can verify is
    // not tested here.
    if (!m_strVerifyServer.trimmed().isEmpty())
        return true;
    KvrMessageBox(QStringLiteral("Please specify verification server first."));
    return false;
}

CBackWzPage21B::CBackWzPage21B(CServerConnection* connection)
    : CBackWzVerifyServerPage(connection, "Database Verification Server",
                              "Choose the computer that verifies the databases and transaction logs.", false)
{
}

BOOL CBackWzPage21B::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    AddText(QStringLiteral("The verification mounts the backups on this computer and checks their databases. "
                           "Click Verification Settings to choose another computer or change how it verifies."));
    // Creates the edit and loads the server name, so it has to come before UpdateData(0), which
    // copies one into the other.
    AddServerControls();
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage21B::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, m_editServer, m_strVerifyServer); }

LRESULT CBackWzPage21B::OnWizardNext()
{
    // The same page order serves every server version: a named computer leads to the management
    // group, an empty one stays here.
    UpdateData(TRUE_);
    return CheckServer() ? LRESULT(BackWzTemplate::MgmtGroup) : -1;
}

// --- index 4: management group ---------------------------------------------------

CBackWzPage22::CBackWzPage22(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Backup Management Group", "Select the backup management group for this backup.",
                       true)
{
}

BOOL CBackWzPage22::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    // Both labels start empty because their wording depends on the mode, which can change between
    // visits; OnSetActive fills them.
    m_lblExplain = AddText(QString(), 1237);
    m_lblChoose = AddText(QString(), 1238);
    m_radGroup = AddRadios(1183, {"&Standard", "&Daily", "&Weekly", "&All"});
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage22::OnSetActive()
{
    CBackWzInnerPage::OnSetActive();
    // Reads the current radio before the correction below, and UpdateData(0) at the end writes the
    // result back. Example: the user picks All for a verification, goes back and switches to a
    // backup; 3 becomes 0 and Standard is checked.
    UpdateData(TRUE_);
    const bool verify = VerifyOnly();
    // A backup belongs to one group: "All" is a choice of verification only.
    if (!verify && m_nMgmtGroup == 3)
        m_nMgmtGroup = 0;
    // Hidden for a backup only after index 3 has been ruled out above, so the checked radio is
    // never an invisible one.
    m_radGroup[3]->setVisible(verify);
    if (auto* sub = findChild<QLabel*>(QStringLiteral("static1030")))
        sub->setText(verify ? QStringLiteral("Specify the backup management group for database verification.")
                            : QStringLiteral("Select the backup management group for this backup."));
    m_lblExplain->setText(
        verify ? QStringLiteral("You can verify only backups from a specific backup management group, or you can "
                                "select All to verify the most recent backups from any backup management group.")
               : QStringLiteral("Backup management groups enable you to group your backups for easier backup "
                                "management. You can verify or delete backups according to their backup "
                                "management group."));
    m_lblChoose->setText(
        verify ? QStringLiteral("Select the backup management group you want to use for this verification operation:")
               : QStringLiteral("Select the backup management group for this backup operation:"));
    UpdateData(0);
}

void CBackWzPage22::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radGroup, m_nMgmtGroup); }

LRESULT CBackWzPage22::OnWizardNext()
{
    UpdateData(TRUE_);
    // A verification makes no backup, so it skips naming, deletion, retention, truncated logs and
    // verify-after, and goes on to Farlink or the command.
    if (!VerifyOnly())
        return BackWzTemplate::Naming;
    return FarlinkPresent() ? BackWzTemplate::Farlink : BackWzTemplate::RunCommand;
}

// Mirrors the mode page, which sends a verification through the server page first and a backup
// straight here.
LRESULT CBackWzPage22::OnWizardBack() { return VerifyOnly() ? BackWzTemplate::VerifyServer : BackWzTemplate::Mode; }

// --- index 5: naming ---------------------------------------------------------------

CBackWzPage23::CBackWzPage23(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Backup Naming Convention",
                       "Choose how the most recent backup of each storage group is named.", true)
{
}

BOOL CBackWzPage23::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    AddText(QStringLiteral("A generic name lets scripts and other programs find the most recent backup by name; "
                           "unique names keep the time of each backup in its name."));
    m_radNaming = AddRadios(1187, {"Give every backup a &unique name with its time stamp",
                                   "Give the most recent backup the &generic name \"recent\""});
    // Loaded once per run: going Back and Next keeps what the user chose.
    m_nNaming = StoredBackupNaming() == KVR_NAMING_UNIQUE ? 0 : 1;
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage23::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radNaming, m_nNaming); }

// --- index 6: deletion ---------------------------------------------------------------

CBackWzPage3::CBackWzPage3(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Delete the Oldest Backups",
                       "Choose whether older backups are deleted after this backup.", false)
{
}

BOOL CBackWzPage3::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    m_radDelete = AddRadios(1105, {"&Delete older backups after this backup", "Do &not delete older backups"});
    // The rules sit under the first choice.
    Body()->removeWidget(m_radDelete[1]);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 0, 0);
    // A group of its own keeps the two rules exclusive between themselves, so picking a rule never
    // clears the delete choice above it.
    auto* ruleGroup = new QButtonGroup(this);
    m_radRule = {new QRadioButton(QStringLiteral("Delete backups &older than"), this),
                 new QRadioButton(QStringLiteral("Delete backups in &excess of"), this)};
    m_radRule[0]->setObjectName(QStringLiteral("radio1122"));
    m_radRule[1]->setObjectName(QStringLiteral("radio1123"));
    for (QRadioButton* r : m_radRule)
        ruleGroup->addButton(r);
    m_comboDays = countCombo(this, 1111);
    // Raises the limit of three characters set by countCombo: the age is kept as text and may be
    // longer than the listed 1 to 254.
    m_comboDays->lineEdit()->setMaxLength(16);
    m_comboCount = countCombo(this, 1112);
    grid->addWidget(m_radRule[0], 0, 0);
    grid->addWidget(m_comboDays, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("days"), this), 0, 2);
    grid->addWidget(m_radRule[1], 1, 0);
    grid->addWidget(m_comboCount, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("backups"), this), 1, 2);
    grid->setColumnStretch(3, 1);
    Body()->addLayout(grid);
    Body()->addWidget(m_radDelete[1]);

    const KvrStoredBackupSettings stored = LoadStoredBackupSettings();
    // The stored rule serves as the radio index directly, since by age is 0 and by count is 1, the
    // order in which the radios were made. Reordering them would need a mapping here.
    m_nDeleteBy = stored.deleteRule;
    m_comboCount->setCurrentIndex(stored.keepCount - 1);
    m_strCount = QString::number(stored.keepCount);
    m_strDays = stored.keepDays;
    // Both pairs are joined, as either the delete choice or the rule can change which combo is
    // usable.
    for (QRadioButton* r : m_radDelete + m_radRule)
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                updateStates();
        });
    UpdateData(0);
    updateStates();
    return TRUE_;
}

void CBackWzPage3::updateStates()
{
    // The radios are read directly, because the members lag behind a click. With deletion and the
    // count rule checked, only the count combo is enabled; with deletion off, both rules and both
    // combos are disabled but keep their values.
    const bool deleting = m_radDelete[0]->isChecked();
    for (QRadioButton* r : m_radRule)
        r->setEnabled(deleting);
    m_comboDays->setEnabled(deleting && m_radRule[0]->isChecked());
    m_comboCount->setEnabled(deleting && m_radRule[1]->isChecked());
}

void CBackWzPage3::DoDataExchange(CDataExchange* pDX)
{
    DDX_Radio(pDX, m_radDelete, m_nDelete);
    DDX_Radio(pDX, m_radRule, m_nDeleteBy);
    DDX_CBString(pDX, m_comboDays, m_strDays);
    DDX_CBString(pDX, m_comboCount, m_strCount);
}

LRESULT CBackWzPage3::OnWizardNext()
{
    // Validation, the question and the write-back run in that order, so a refused value or a "No"
    // leaves the stored settings untouched and the page open.
    if (!UpdateData(TRUE_))
        return -1;
    if (m_nDelete == 0) {
        // The Backup tab's checks and question, so both accept the same ages and counts.
        KvrBackupChoices choices;
        choices.deleteRule = m_nDeleteBy == KVR_RETAIN_BY_COUNT ? KVR_RETAIN_BY_COUNT : KVR_RETAIN_BY_AGE;
        choices.keepCountText = m_strCount;
        choices.keepDaysText = m_strDays;
        // The group was already chosen on an earlier page, but this check concerns only age and
        // count, so Standard is passed rather than that choice.
        choices.managementGroup = KVR_MGMT_STANDARD;
        KvrBackupNumbers numbers;
        if (const QString refusal = ValidateBackupChoices(choices, &numbers); !refusal.isEmpty()) {
            KvrMessageBox(refusal);
            (m_nDeleteBy == KVR_RETAIN_BY_COUNT ? m_comboCount : m_comboDays)->setFocus();
            return -1;
        }
        // An empty question means there is nothing to confirm. When there is one, "No" is the
        // default button, so pressing Enter by reflex does not accept the deletion.
        if (const QString question = BackupConfirmationQuestion(choices, numbers);
            !question.isEmpty() && KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return -1;
        StoreBackupWriteBack(BackupWriteBack(choices, numbers));
        return BackWzTemplate::Retain;
    }
    // Reached only without deletion. There is then no retain question to ask, so the route goes on
    // as it does after the retain page.
    return VssMode() ? BackWzTemplate::Truncated : BackWzTemplate::VerifyAfter;
}

// --- index 7: up-to-the-minute ability ------------------------------------------------

CBackWzPage3B::CBackWzPage3B(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Retain Up-to-the-Minute Restore Ability For Older Backups",
                       "Choose what happens to older backups in other backup management groups.", true)
{
}

BOOL CBackWzPage3B::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    AddText(QStringLiteral("Deleting backups also deletes the transaction logs they need. Older backups of other "
                           "backup management groups can keep the logs that restore them up to the minute, or "
                           "become point-in-time backups."));
    m_radRetain = AddRadios(1225, {"&Retain up-to-the-minute restore ability for older backups",
                                   "&Allow older backups to become point-in-time only"});
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage3B::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radRetain, m_nRetain); }

LRESULT CBackWzPage3B::OnWizardNext()
{
    UpdateData(TRUE_);
    // The truncated-log question applies only in VSS mode; without it the route goes on to
    // verification.
    return VssMode() ? BackWzTemplate::Truncated : BackWzTemplate::VerifyAfter;
}

// --- index 8: truncated logs -------------------------------------------------------------

CBackWzPage3B1::CBackWzPage3B1(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Truncated log backup",
                       "Choose whether the transaction logs that Exchange truncates are backed up.", true)
{
}

BOOL CBackWzPage3B1::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    AddText(QStringLiteral("Exchange truncates the committed transaction logs after a backup. Backing them up keeps "
                           "every log the backup needs for an up-to-the-minute restore; leaving them out needs the "
                           "backup to be verified now."));
    // The retain page also names its radios from 1225, so a search by object name must start from
    // the page and not from the whole wizard.
    m_radTruncated = AddRadios(1225, {"&Back up the transaction logs that will be truncated",
                                      "&Do not back up the transaction logs that will be truncated"});
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage3B1::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radTruncated, m_nTruncated); }

// The retain page is visited only when older backups are deleted, so Back steps over it otherwise.
LRESULT CBackWzPage3B1::OnWizardBack() { return Deleting() ? BackWzTemplate::Retain : BackWzTemplate::Delete; }

// --- index 9: verification after the backup ----------------------------------------------

CBackWzPage31::CBackWzPage31(CServerConnection* connection)
    : CBackWzVerifyServerPage(connection, "Verify the Databases and Transaction Logs in this Backup",
                              "Choose whether this backup is verified when it is done.", false)
{
}

BOOL CBackWzPage31::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    m_radVerify = AddRadios(1124, {"&Verify the databases and transaction logs after this backup",
                                   "Verify &later"});
    AddServerControls();
    UpdateData(0);
    return TRUE_;
}

bool CBackWzPage31::truncatedSkipped() const
{
    const auto* truncated = qobject_cast<CBackWzPage3B1*>(Sibling(BackWzIndex::Truncated));
    // Combines the same conditions CollectValues uses for truncatedShown and skipTruncated, so the
    // page locks the choice exactly when the finish would force verification. A stale answer on a
    // page off the route does not count.
    return truncated && VssMode() && SiblingOnRoute(BackWzIndex::Truncated) && truncated->m_nTruncated == 1;
}

void CBackWzPage31::OnSetActive()
{
    CBackWzInnerPage::OnSetActive();
    UpdateData(TRUE_);
    // Decided on each visit, since the truncated page may have been changed. If logs are skipped,
    // "Verify later" (1) becomes 0 and its radio is disabled. Returning with the logs included
    // enables the radio again, but the choice stays at 0.
    const bool skipped = truncatedSkipped();
    if (skipped)
        m_nVerifyAfter = 0;
    m_radVerify[1]->setEnabled(!skipped);
    UpdateData(0);
}

void CBackWzPage31::DoDataExchange(CDataExchange* pDX)
{
    DDX_Radio(pDX, m_radVerify, m_nVerifyAfter);
    DDX_Text(pDX, m_editServer, m_strVerifyServer);
}

LRESULT CBackWzPage31::OnWizardNext()
{
    UpdateData(TRUE_);
    // A server is required only when verifying now; "Verify later" passes with an empty name.
    if (m_nVerifyAfter == 0 && !CheckServer())
        return -1;
    return FarlinkPresent() ? BackWzTemplate::Farlink : BackWzTemplate::RunCommand;
}

LRESULT CBackWzPage31::OnWizardBack()
{
    // In VSS mode the truncated page lies between, whatever was chosen about deletion; without it,
    // Back lands on the page that led straight here.
    if (VssMode())
        return BackWzTemplate::Truncated;
    return Deleting() ? BackWzTemplate::Retain : BackWzTemplate::Delete;
}

// --- index 10: Farlink -----------------------------------------------------------------------

CBackWzPage31B::CBackWzPage31B(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Update Farlink After Operation?",
                       "Choose whether the Farlink replicas are updated when the operation is done.", false)
{
}

BOOL CBackWzPage31B::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    m_radFarlink = AddRadios(1105, {"&Request a Farlink update after the operation", "&Not now"});
    // The text is fixed and only its visibility changes; OnSetActive decides that.
    m_lblWarning = AddText(lit(kWarningText), 1224);
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage31B::OnSetActive()
{
    CBackWzInnerPage::OnSetActive();
    const CBackWzPage2* selection = Selection();
    // Set on every activation because each accepted Next of the selection page can change
    // m_bFarlinkWarning.
    m_lblWarning->setVisible(selection && selection->m_bFarlinkWarning);
}

void CBackWzPage31B::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radFarlink, m_nFarlink); }

LRESULT CBackWzPage31B::OnWizardBack()
{
    // Mirrors the two ways in: a verification arrives from the management group page, a backup
    // from the verify-after page.
    return VerifyOnly() ? BackWzTemplate::MgmtGroup : BackWzTemplate::VerifyAfter;
}

// --- index 11: the command after the operation ----------------------------------------------

CBackWzPage32::CBackWzPage32(CServerConnection* connection)
    : CBackWzInnerPage(connection, "Run a Command After the Operation",
                       "Choose whether a program runs when the operation is done.", true)
{
}

BOOL CBackWzPage32::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    m_radCommand = AddRadios(1104, {"&Do not run a command", "&Run a command after the operation"});
    AddText(QStringLiteral("When you click Next with a command chosen, you enter the computer, the program and its "
                           "arguments."));
    UpdateData(0);
    return TRUE_;
}

void CBackWzPage32::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, m_radCommand, m_nRunCommand); }

LRESULT CBackWzPage32::OnWizardNext()
{
    UpdateData(TRUE_);
    // The dialog opens on every Next with a command chosen, also on a return visit. Cancelling it
    // stays on this page and leaves the strings from the last accepted dialog as they were.
    if (m_nRunCommand == 1) {
        CCmdDlg command(m_pConn, this);
        command.m_bShowSuccess = false;
        if (command.DoModal() != QDialog::Accepted)
            return -1;
        m_strCmdHost = command.m_strComputer;
        m_strCmdPath = command.m_strProgram;
        m_strCmdArgs = command.m_strArguments;
    }
    return BackWzTemplate::When;
}

LRESULT CBackWzPage32::OnWizardBack()
{
    // Tested first because both modes pass through the Farlink page when it applies; without it,
    // Back has to choose by mode.
    if (FarlinkPresent())
        return BackWzTemplate::Farlink;
    return VerifyOnly() ? BackWzTemplate::MgmtGroup : BackWzTemplate::VerifyAfter;
}

// --- index 12: when to run ---------------------------------------------------------------------

CBackWzPage4::CBackWzPage4(CServerConnection* connection)
    : CBackWzInnerPage(connection, "When to Run This Operation",
                       "Run the operation now, or save it as a scheduled job.", false)
{
}

BOOL CBackWzPage4::OnInitDialog()
{
    if (!CBackWzInnerPage::OnInitDialog())
        return 0;
    m_radWhen = AddRadios(1032, {"Run &now", "Run &later as a scheduled job"});
    // The job controls come from a shared builder, and this page keeps pointers to them for its
    // own exchange and checks. The builder makes the grid, which still has to be placed in the
    // body below.
    const JobFields fields = CreateJobFields(this, 1034);
    m_editJobName = fields.jobName;
    m_chkReplace = fields.replace;
    m_editRunAs = fields.account.account;
    m_editPassword = fields.account.password;
    m_editConfirm = fields.account.confirm;
    m_btnBrowse = fields.account.browse;
    // The two password edits get this page's own object names here, replacing any the builder gave
    // them.
    m_editPassword->setObjectName(QStringLiteral("edit1035"));
    m_editConfirm->setObjectName(QStringLiteral("edit1036"));
    QGridLayout* grid = fields.grid;
    grid->setContentsMargins(24, 0, 0, 0);
    Body()->addLayout(grid);

    QString user, domain;
    // Prefills the current user as the job's account: domain CORP and user anna give CORP\anna,
    // and an empty domain gives just anna. If the lookup fails, m_strRunAs keeps its value.
    if (GetCurrentUserName(user, domain))
        m_strRunAs = domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
    for (QRadioButton* r : m_radWhen)
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                updateStates();
        });
    connect(m_btnBrowse, &QPushButton::clicked, this, &CBackWzPage4::OnBrowse);
    UpdateData(0);
    // Called directly because the initial choice may not fire toggled with "on"; the fields must
    // match it from the start.
    updateStates();
    return TRUE_;
}

void CBackWzPage4::updateStates()
{
    // All job fields follow this one choice. Disabling them does not clear them, so switching to
    // "now" and back keeps what was typed.
    const bool later = m_radWhen[1]->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_editJobName, m_chkReplace, m_btnBrowse, m_editPassword,
                                                      m_editConfirm, m_editRunAs})
        w->setEnabled(later);
}

void CBackWzPage4::DoDataExchange(CDataExchange* pDX)
{
    // The password edits are read only at the finish, into the job.
    DDX_Radio(pDX, m_radWhen, m_nWhen);
    DDX_Text(pDX, m_editJobName, m_strJobName);
    DDX_Check(pDX, m_chkReplace, m_bReplaceJob);
    DDX_Text(pDX, m_editRunAs, m_strRunAs);
}

void CBackWzPage4::OnBrowse()
{
    // Keeps a job name typed since the last exchange, which UpdateData(0) would otherwise
    // overwrite with the old member, and hands the typed account to the browser.
    UpdateData(TRUE_);
    if (BrowseJobAccount(this, &m_strRunAs))
        UpdateData(0);
}

bool CBackWzPage4::TakePassword(SecretBuffer* password) const
{
    // False before the page's controls exist or when the buffer cannot take the text. The caller
    // owns the buffer, and no copy stays in the page's members.
    return m_editPassword && password->assign(m_editPassword->text());
}

LRESULT CBackWzPage4::OnWizardNext()
{
    if (!UpdateData(TRUE_))
        return -1;
    // The job fields are checked only for a scheduled run; running now ignores whatever they hold.
    // Name, account and password are checked in that order, and the first failure gets the message
    // and the focus.
    if (m_nWhen == 1) {
        auto refuse = [](const char* text, QWidget* field) {
            KvrMessageBox(lit(text));
            field->setFocus();
            return LRESULT(-1);
        };
        if (m_strJobName.trimmed().isEmpty())
            return refuse(kNoJobName, m_editJobName);
        if (m_strRunAs.trimmed().isEmpty())
            return refuse(CSchedPage1::kNoAccount, m_editRunAs);
        // These copies serve the comparison alone and end with this block; the finish takes the
        // password again through TakePassword. A failed copy is refused like a mismatch.
        SecretBuffer password, confirm;
        if (!password.assign(m_editPassword->text()) || !confirm.assign(m_editConfirm->text())
            || !password.equals(confirm))
            return refuse(CSchedPage1::kPasswordsDiffer, m_editPassword);
    }
    return BackWzTemplate::Completing;
}
