/*
 * Builds the pages that show where an Exchange object keeps its files, and the sheets that hold
 * them. The opener hands a page its borrowed record and an index before the sheet opens, and
 * OnInitDialog then looks the entry up and fills the fields. The two list pages keep an entry's
 * array index in the item data, and their Details handlers pass it on to a further page in a modal
 * sheet of its own. CStoragePropertySheet picks the pages for one kind of item, sets them up and
 * owns them while the sheet borrows them.
 */
#include "ui/storagepages.h"

#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "ui/pathpages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The item data holds the index into the record's array. A list row cannot stand in for it,
// because the SMTP server list is sorted.
constexpr int kIndexRole = Qt::UserRole;

// The id becomes the object name, so 1067 gives "edit1067", by which the field can be found among
// the page's children.
QLineEdit* readOnlyEdit(QWidget* page, int id)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setReadOnly(true);
    edit->setMinimumWidth(320);
    return edit;
}

// Plain text format keeps Qt from reading a text that looks like markup as rich text.
QLabel* plainLabel(const QString& text, QWidget* page)
{
    auto* label = new QLabel(text, page);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString itemText(const QListWidgetItem* item) { return item->text() + QStringLiteral(" Properties"); }

} // namespace

// --- the storage group page -----------------------------------------------

CSGPropPage::CSGPropPage() : CPropertyPage(QStringLiteral("Storage Group Database Settings"))
{
    // Kept in a member, unlike the other labels, because OnInitDialog changes its text for
    // Exchange 5.5.
    m_pNameLabel = plainLabel(QStringLiteral("Storage Group Name:    "), this);
    m_pName = readOnlyEdit(this, 1067);
    m_pDiskKind = readOnlyEdit(this, 1068);
    m_pDatabases = new QListWidget(this);
    m_pDatabases->setObjectName(QStringLiteral("list1069"));
    m_pDetails = new QPushButton(QStringLiteral("&Details..."), this);
    m_pDetails->setObjectName(QStringLiteral("button1062"));

    auto* grid = new QGridLayout;
    grid->addWidget(m_pNameLabel, 0, 0);
    grid->addWidget(m_pName, 0, 1);
    grid->addWidget(plainLabel(QStringLiteral("Disk:"), this), 1, 0);
    grid->addWidget(m_pDiskKind, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(plainLabel(QStringLiteral("Databases:"), this));
    layout->addWidget(m_pDatabases, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pDetails);
    layout->addLayout(buttons);
    connect(m_pDetails, &QPushButton::clicked, this, &CSGPropPage::OnDetails);
}

// Both pointers are borrowed and must outlive the page. Call this before SetRowKey, which looks
// the group's name up in the record. The disk list is not used here, just handed on to the page
// that Details opens.
void CSGPropPage::SetExchangeInfo(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks)
{
    m_pExchangeInfo = info;
    m_pDiskList = disks;
}

// Null when there is no record or the index lies past its end, so callers test the result instead
// of the index. The pointer leads into the borrowed record and must not be kept across a change to
// its groups.
const KVR_STORAGE_GROUP* CSGPropPage::Group() const
{
    if (!m_pExchangeInfo || m_nGroup >= m_pExchangeInfo->storageGroups.size())
        return nullptr;
    return &m_pExchangeInfo->storageGroups[m_nGroup];
}

// Key 0x0203 gives group 3 and second index 2; the upper 16 bits are ignored. The unsigned cast
// lets a key with its top bit set be shifted and masked as plain bits. If no group matches, the
// name stays as it was.
void CSGPropPage::SetRowKey(int key)
{
    m_nGroup = unsigned(key) & 0xFF;
    m_nSecond = (unsigned(key) >> 8) & 0xFF;
    if (const KVR_STORAGE_GROUP* g = Group())
        m_strName = g->name;
}

// Data goes one way, from the members to the fields. On a save nothing is read back.
void CSGPropPage::DoDataExchange(CDataExchange* pDX)
{
    if (!pDX->m_bSaveAndValidate) {
        m_pName->setText(VisibleText(m_strName));
        m_pDiskKind->setText(VisibleText(m_strDiskKind));
    }
}

// Clearing first keeps a second call from listing the databases twice. Without a group the list
// stays empty.
void CSGPropPage::FillDatabaseList()
{
    m_pDatabases->clear();
    const KVR_STORAGE_GROUP* g = Group();
    if (!g)
        return;
    for (size_t i = 0; i < g->databases.size(); ++i) {
        auto* item = new QListWidgetItem(VisibleText(g->databases[i].name), m_pDatabases);
        item->setData(kIndexRole, int(i));
    }
}

// The description must be in m_strDiskKind before UpdateData, which passes it and the name to the
// fields through DoDataExchange. The image number is a by-product that goes unused. Without a
// group the fields are still refreshed, from whatever the strings hold.
void CSGPropPage::ShowDiskKind()
{
    if (const KVR_STORAGE_GROUP* g = Group()) {
        int image = 0;
        GetLunDescription(g, image, m_strDiskKind);
    }
    UpdateData(0);
}

BOOL CSGPropPage::OnInitDialog()
{
    const BOOL result = CPropertyPage::OnInitDialog();
    FillDatabaseList();
    ShowDiskKind();
    // The connection may be null, and the page then keeps its usual label and read-only state. The
    // flag takes effect later, when OnDetails passes it to the database page.
    if (m_pConnection && m_pConnection->Exchange55()) {
        m_pNameLabel->setText(QStringLiteral("Name:            "));
        // An Exchange 5.5 database keeps its files where they are.
        m_bReadOnly = true;
    }
    return result;
}

void CSGPropPage::OnDetails()
{
    QListWidgetItem* item = m_pDatabases->currentItem();
    // A list can have a current item that is not selected, so both are checked.
    if (!item || !item->isSelected())
        return;
    CMailboxPage page;
    page.SetExchangeInfo(m_pExchangeInfo, m_pDiskList);
    page.SetConnection(m_pConnection);
    // Packs the key the way SetRowKey unpacks it: group 3 with second index 2 gives 0xFFFF0203.
    // The database index does not fit in the key's two low bytes and goes separately.
    page.SetRowKey(int(0xFFFF0000u | (m_nSecond << 8) | m_nGroup));
    page.SetDatabaseIndex(item->data(kIndexRole).toInt());
    if (m_bReadOnly)
        page.SetReadOnly();
    // Declared after the page, so it is destroyed first, while the page it borrows still exists.
    CPropertySheet sheet(itemText(item), this);
    sheet.AddPage(&page);
    sheet.DoModal();
}

// --- the SMTP virtual servers page ----------------------------------------

CSmtpSvcPage::CSmtpSvcPage() : CPropertyPage(QStringLiteral("SMTP Virtual Servers"))
{
    auto* text = plainLabel(QStringLiteral("Select one of the SMTP Virtual Servers, then click details button to "
                                           "view the SMTP service system file paths."),
                            this);
    text->setWordWrap(true);
    m_pServers = new QListWidget(this);
    m_pServers->setObjectName(QStringLiteral("list1271"));
    // The order is by text, not by number: instance 10 comes before instance 2.
    m_pServers->setSortingEnabled(true);
    m_pDetails = new QPushButton(QStringLiteral("Details..."), this);
    m_pDetails->setObjectName(QStringLiteral("button1062"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_pServers, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pDetails);
    layout->addLayout(buttons);
    connect(m_pDetails, &QPushButton::clicked, this, &CSmtpSvcPage::OnDetails);
    connect(m_pServers, &QListWidget::itemDoubleClicked, this, &CSmtpSvcPage::OnDblclkServerList);
}

BOOL CSmtpSvcPage::OnInitDialog()
{
    m_pServers->clear();
    if (m_pExchangeInfo) {
        const auto& servers = m_pExchangeInfo->smtpServers;
        for (size_t i = 0; i < servers.size(); ++i) {
            // Constructing the item with the list as parent inserts it at its sorted place, so its
            // row may differ from i.
            auto* item = new QListWidgetItem(
                QString::asprintf("SMTP Virtual Server - %ld", long(servers[i].instance)), m_pServers);
            item->setData(kIndexRole, int(i));
        }
    }
    return CPropertyPage::OnInitDialog();
}

// The first click of the pair has already made the item current and selected, which is what
// OnDetails looks for.
void CSmtpSvcPage::OnDblclkServerList() { OnDetails(); }

void CSmtpSvcPage::OnDetails()
{
    QListWidgetItem* item = m_pServers->currentItem();
    if (!item || !item->isSelected()) {
        KvrMessageBox(QStringLiteral("Please select a SMTP virtual server, then click Details button."));
        return;
    }
    CPropSmtpPage page;
    page.m_pExchangeInfo = m_pExchangeInfo;
    // The index comes from the item data, not the row, so it still fits the unsorted array in the
    // record.
    page.m_nIndex = unsigned(item->data(kIndexRole).toInt());
    CPropertySheet sheet(itemText(item), this);
    sheet.AddPage(&page);
    sheet.DoModal();
}

// --- the SMTP system files page -------------------------------------------

CPropSmtpPage::CPropSmtpPage() : CPropertyPage(QStringLiteral("SMTP System Files"))
{
    m_pQueue = readOnlyEdit(this, 1031);
    m_pBadmail = readOnlyEdit(this, 1032);
    m_pDrop = readOnlyEdit(this, 1033);
    m_pPickup = readOnlyEdit(this, 1034);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The pairs set the order of the rows on the page. The row number goes up only once the field
    // is placed, so a label and its field share a row.
    for (auto [text, edit] : {std::pair{"Queue directory:", m_pQueue}, std::pair{"Badmail directory:", m_pBadmail},
                              std::pair{"Drop directory:", m_pDrop}, std::pair{"Pickup directory:", m_pPickup}}) {
        grid->addWidget(plainLabel(QString::fromLatin1(text), this), row, 0);
        grid->addWidget(edit, row++, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
}

BOOL CPropSmtpPage::OnInitDialog()
{
    // Without a record, or with an index past its end, the fields stay blank. A negative number
    // turned unsigned becomes huge and fails this check too.
    if (m_pExchangeInfo && m_nIndex < m_pExchangeInfo->smtpServers.size()) {
        const KVR_SMTP_VSERVER& s = m_pExchangeInfo->smtpServers[m_nIndex];
        m_pQueue->setText(VisibleText(s.queueDir));
        m_pBadmail->setText(VisibleText(s.badmailDir));
        m_pPickup->setText(VisibleText(s.pickupDir));
        m_pDrop->setText(VisibleText(s.dropDir));
    }
    return CPropertyPage::OnInitDialog();
}

// --- the Drevlin directory page -------------------------------------------

CDrevlinPage::CDrevlinPage() : CPropertyPage(QStringLiteral("Drevlin Directory"))
{
    m_pDir = readOnlyEdit(this, 1074);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(QStringLiteral("Drevlin directory:"), this));
    layout->addWidget(m_pDir);
    layout->addStretch(1);
}

BOOL CDrevlinPage::OnInitDialog()
{
    // This page holds its own string instead of a pointer to the record, so it must be set before
    // the page is initialised.
    m_pDir->setText(VisibleText(m_strDrevlinDir));
    return CPropertyPage::OnInitDialog();
}

// --- the backup view's sheets ---------------------------------------------

CStoragePropertySheet::CStoragePropertySheet(QWidget* parent, CServerConnection* connection, KVR_EXCHANGE_INFO* info,
                                             StorageItem item, int group, int database, const QString& itemText)
{
    // No connection counts as not Exchange 5.5, so the server sheet then has the SMTP page as
    // well.
    const bool exchange55 = connection && connection->Exchange55();
    switch (item) {
    case StorageItem::Server: {
        auto drevlin = std::make_unique<CDrevlinPage>();
        drevlin->m_strDrevlinDir = info ? info->drevlinDir : QString();
        m_pages.push_back(std::move(drevlin));
        if (!exchange55) {
            auto smtp = std::make_unique<CSmtpSvcPage>();
            smtp->m_pExchangeInfo = info;
            m_pages.push_back(std::move(smtp));
        }
        // No disk list: the page only shows.
        auto mta = std::make_unique<CPropMtaPage>();
        mta->SetExchangeInfo(info, nullptr);
        mta->SetConnection(connection);
        m_pages.push_back(std::move(mta));
        break;
    }
    case StorageItem::Group: {
        auto log = std::make_unique<CLogPage>();
        auto sys = std::make_unique<CSysPage>();
        // The casts give both elements the one type that a braced list in a range-for needs. The
        // record is set before the row key, the order that CSGPropPage relies on too.
        for (CMailboxPage* page : {static_cast<CMailboxPage*>(log.get()), static_cast<CMailboxPage*>(sys.get())}) {
            page->SetExchangeInfo(info, nullptr);
            page->SetConnection(connection);
            page->SetRowKey(group);
            page->SetReadOnly();
        }
        auto sg = std::make_unique<CSGPropPage>();
        sg->SetExchangeInfo(info, nullptr);
        sg->SetConnection(connection);
        sg->SetRowKey(group);
        sg->SetReadOnly();
        m_pages.push_back(std::move(log));
        m_pages.push_back(std::move(sys));
        m_pages.push_back(std::move(sg));
        break;
    }
    case StorageItem::Database: {
        auto db = std::make_unique<CMailboxPage>();
        db->SetExchangeInfo(info, nullptr);
        db->SetConnection(connection);
        // Only the low byte of the group is kept, so group 2 gives 0xFFFF0002 and the second index
        // is 0.
        db->SetRowKey(int(0xFFFF0000u | (unsigned(group) & 0xFF)));
        db->SetDatabaseIndex(database);
        db->SetReadOnly();
        m_pages.push_back(std::move(db));
        break;
    }
    }
    m_sheet = std::make_unique<CPropertySheet>(itemText + QStringLiteral(" Properties"), parent);
    // Every page's tab in sight: the sheet is as wide as its tab row.
    m_sheet->tabWidget()->setUsesScrollButtons(false);
    // Tabs appear in the order the pages were pushed. The sheet gets bare pointers, and ownership
    // stays with m_pages.
    for (const auto& page : m_pages)
        m_sheet->AddPage(page.get());
}

CStoragePropertySheet::~CStoragePropertySheet() = default;
