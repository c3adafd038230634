// TFAbout: the About box, fixed English texts and the maker's links.
#include "gui/TFAbout.h"

#include "app/constants.h"
#include "gui/artwork.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace cfx::gui {

// Shows constant texts in a dialog of fixed size and opens one web address from two places in it.
// A click on the logo arrives through the event filter, a click on the link through the label's
// signal, and both end here. The function is free of the dialog, so other windows can call it
// without creating one.
void openMakerPage()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebAddress) + QString::fromLatin1(kMakerHomePath) +
                                   QString::fromLatin1(kSoftwareCode)));
}

TFAbout::TFAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About..."));

    auto* logo = new QLabel(this);
    logo->setPixmap(makerLogo(72));
    logo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the dialog watches the label's events and eventFilter
    // picks out the click.
    logo->installEventFilter(this);
    m_logo = logo;

    auto* name = new QLabel(QStringLiteral("Software Vendrix "), this);
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* grid = new QGridLayout;
    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QString::fromLatin1(kSoftwareDescription), this), 1, 0, 1, 2);
    const std::pair<const char*, const char*> pairs[] = {
        {"Software Code : ", kSoftwareCode}, {"Version :", kSoftwareVersion}, {"Document Code :", kDocumentCode}};
    // The name and the description take rows 0 and 1 across both columns, so the pairs land in
    // rows 2, 3 and 4.
    int row = 2;
    for (const auto& [caption, value] : pairs) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        grid->addWidget(new QLabel(QString::fromLatin1(value), this), row++, 1);
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* link = new QLabel(
        QStringLiteral("<a href=\"#\" style=\"color: blue;\">%1</a>").arg(QString::fromLatin1(kMakerWebDomain)), this);
    // QLabel emits linkActivated because opening external links is off by default; the "#" target
    // is never followed.
    connect(link, &QLabel::linkActivated, this, [] { openMakerPage(); });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
    layout->addLayout(grid, 0, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->addWidget(link, 1, 1, 1, 2, Qt::AlignRight | Qt::AlignBottom);
    // 406 x 148 unless the font needs more, so no text is cut off at a larger display scale.
    setFixedSize(layout->sizeHint().expandedTo(QSize(406, 148)));
}

bool TFAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The logo reacts to the release of whichever mouse button was pressed. Returning true ends
    // the event here, so the label does not see it.
    if (watched == m_logo && event->type() == QEvent::MouseButtonRelease) {
        openMakerPage();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cfx::gui
