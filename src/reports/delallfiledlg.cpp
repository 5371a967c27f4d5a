/*
 * Builds the question asked for one report and lets the user end it with one of four answers. Each
 * button closes the dialog through done() with its own code, so exec() returns that code directly.
 */
#include "reports/delallfiledlg.h"

#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDelAllFileDlg::CDelAllFileDlg(const QString& category, const QString& path, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Delete Report"));
    // Forced to plain text, so markup characters in a category or file name are shown and not
    // rendered.
    const auto plain = [](const QString& text) {
        auto* label = new QLabel(VisibleText(text));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    auto* buttons = new QDialogButtonBox;
    const struct {
        const char* text;
        int answer;
    } choices[] = {{"&Yes", IDYES}, {"Yes to &All", IDYESTOALL}, {"&No", IDNO}, {"&Cancel", IDCANCEL}};
    for (const auto& choice : choices) {
        // With ActionRole the box emits neither accepted nor rejected for a click, so the result
        // comes from the handler below.
        QPushButton* button = buttons->addButton(QString::fromLatin1(choice.text), QDialogButtonBox::ActionRole);
        const int answer = choice.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
        if (answer == IDYES)
            button->setDefault(true);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Delete All Reports of Catagory:")));
    layout->addWidget(plain(category));
    layout->addSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("Are you sure that you want to delete the following file?")));
    layout->addWidget(plain(path));
    layout->addWidget(buttons);
}
