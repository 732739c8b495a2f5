#pragma once
// A drawn recording saved as a picture for a report: PNG at twice the pane's pixel size, or
// a PDF page, each with a caption line above the recording; written atomically.
#include <QSize>
#include <QString>
#include <functional>
#include <string>

class QPainter;

constexpr int PICTURE_CAPTION_HEIGHT = 48; // pixels of the PNG's caption band

// Draws the recording into width x height.
using RecordingDrawer = std::function<void(QPainter& painter, int width, int height)>;

// The caption: "when   Animal a   SBP/MBP/DBP s/m/d mmHg   Pulse rate r bpm"; a value below
// zero shows "---".
QString PictureCaption(const QString& when, const QString& animal, int sbp, int mbp, int dbp,
                       int rate);

// The file-type list of the Save Picture box, PNG first, and the suffix a name gets when
// typed without one.
extern const char* const PICTURE_FILE_TYPES;
extern const char* const PICTURE_DEFAULT_SUFFIX;

// The name proposed for a recording's picture, without folder or suffix:
// "<animal>_<YYYY-MM-DD>_<hh-mm-ss>" from the animal number and the ISO date and time of the
// recording ("recording" for an empty animal, a part that is not known left out). Only
// letters, digits, "-" and "_" are kept; any other character of the animal (a "/", a ".")
// becomes "_", so the name never leaves the chosen folder or hides the file.
std::string PictureFileBase(const std::string& animal, const std::string& isoDate,
                            const std::string& isoTime);

// PDF when path ends in ".pdf" (any case), else PNG of 2 * pane width by 2 * pane height
// plus the caption band; the PDF's title is the caption and its creator the program. 0 on
// success, else the errno of the failed write (EIO when the
// picture could not be made).
int SavePicture(const std::string& path, const QString& caption, const RecordingDrawer& draw,
                QSize paneSize);

class QPoint;
class QWidget;
// The context menu with its one entry "Save Picture..." at globalPos; handler runs when it
// is chosen. Nothing when handler is empty.
void OfferSavePicture(QWidget* parent, const QPoint& globalPos,
                      const std::function<void()>& handler);
