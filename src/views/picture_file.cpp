/*
 * Turns a recording into a captioned PNG or PDF and proposes a file name for it. SavePicture
 * builds the whole picture in memory, calling the supplied drawer once below the caption band, and
 * hands the bytes to WriteFileAtomic only when the picture is complete. A failure while drawing or
 * encoding therefore returns before the target path is touched.
 */
#include "views/picture_file.h"

#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>

#include "platform/atomic_file.h"

namespace {

QString Value(int v) {
    // Zero is a real value here and prints as "0".
    return v < 0 ? QString("---") : QString::number(v);
}

bool IsPdf(const std::string& path) {
    return QString::fromStdString(path).endsWith(".pdf", Qt::CaseInsensitive);
}

void DrawCaption(QPainter& painter, const QRect& band, const QString& caption) {
    painter.fillRect(band, Qt::white);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    // Sized in pixels from the band, so the caption scales alike on both outputs: a 48-pixel band
    // gives 20-pixel text and an indent of 12.
    font.setPixelSize(band.height() * 5 / 12);
    painter.setFont(font);
    painter.drawText(band.adjusted(band.height() / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     caption);
}

} // namespace

const char* const PICTURE_FILE_TYPES = "PNG pictures (*.png);;PDF documents (*.pdf)";
const char* const PICTURE_DEFAULT_SUFFIX = "png";

std::string PictureFileBase(const std::string& animal, const std::string& isoDate,
                            const std::string& isoTime) {
    auto safe = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z') || c == '-' || c == '_';
            // A character of several bytes becomes one "_".
            if ((c & 0xC0) == 0x80) {
                continue;
            }
            out += kept ? static_cast<char>(c) : '_';
        }
        return out;
    };
    std::string name = animal.empty() ? std::string("recording") : safe(animal);
    if (!isoDate.empty()) {
        name += "_" + safe(isoDate);
    }
    if (!isoTime.empty()) {
        std::string time = isoTime;
        // Done before safe(), which would turn the colons into "_": 14:03:07 becomes 14-03-07.
        std::replace(time.begin(), time.end(), ':', '-');
        name += "_" + safe(time);
    }
    return name;
}

QString PictureCaption(const QString& when, const QString& animal, int sbp, int mbp, int dbp,
                       int rate) {
    // One arg() call fills all places in a single pass, so a "%2" inside the animal's name is not
    // taken for a place marker.
    return QString("%1   Animal %2   SBP/MBP/DBP %3/%4/%5 mmHg   Pulse rate %6 bpm")
        .arg(when.isEmpty() ? QString("---") : when, animal.isEmpty() ? QString("---") : animal,
             Value(sbp), Value(mbp), Value(dbp), Value(rate));
}

int SavePicture(const std::string& path, const QString& caption, const RecordingDrawer& draw,
                QSize paneSize) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (IsPdf(path)) {
        QPdfWriter pdf(&buffer);
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(150);
        pdf.setTitle(caption);
        pdf.setCreator("Tenvra7BU");
        QPainter painter(&pdf);
        const int width = pdf.width();
        const int band = pdf.resolution() / 3; // a third of an inch
        // The recording keeps the pane's proportions on the page.
        int height = paneSize.width() > 0 ? width * paneSize.height() / paneSize.width() : 0;
        // An 800 x 400 pane on a page 1600 wide gets a height of 800. A pane too tall for the page
        // is limited to the space below the band, and its proportions give way.
        height = std::min(height, pdf.height() - band);
        DrawCaption(painter, QRect(0, 0, width, band), caption);
        // Moves the origin below the band, so the drawer can work from 0,0 in both formats.
        painter.translate(0, band);
        draw(painter, width, height);
        // Ending the painter finishes the document in the buffer, so its result has to be checked
        // before the bytes are used.
        if (!painter.end()) {
            return EIO;
        }
    } else {
        const int width = 2 * paneSize.width();
        const int height = 2 * paneSize.height();
        // A 700 x 400 pane gives an image of 1400 x 848. The inner block ends the painter before
        // the image is encoded.
        QImage image(width, height + PICTURE_CAPTION_HEIGHT, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            DrawCaption(painter, QRect(0, 0, width, PICTURE_CAPTION_HEIGHT), caption);
            painter.translate(0, PICTURE_CAPTION_HEIGHT);
            draw(painter, width, height);
        }
        // The image is null when the pane has no width or the memory could not be had.
        if (image.isNull() || !image.save(&buffer, "PNG")) {
            return EIO;
        }
    }
    buffer.close();
    return WriteFileAtomic(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void OfferSavePicture(QWidget* parent, const QPoint& globalPos,
                      const std::function<void()>& handler) {
    if (!handler) {
        return;
    }
    QMenu menu(parent);
    QAction* save = menu.addAction("Save Picture...");
    // exec() blocks until the menu closes and returns null when it is dismissed, which never
    // equals save.
    if (menu.exec(globalPos) == save) {
        handler();
    }
}
