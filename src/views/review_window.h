#pragma once
// A saved recording in a window of its own: drawn as the result pane draws a result, with
// the envelope computed afresh, inside axes of mmHg and seconds with the recording's end
// marked, and beside it the values and animal information of the
// file's header. Several may be open while the live session goes on.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "data/data_file.h"
#include "views/recording_picture.h"

class QLabel;

class CReviewCanvas : public QWidget {
public:
    CReviewCanvas(const CRecordingPicture& picture, const CRecordingPens& pens,
                  QWidget* parent = nullptr);
    void Draw(QPainter& painter, int width, int height) const;
    void SetSavePictureHandler(std::function<void()> handler) {
        m_onSavePicture = std::move(handler);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const CRecordingPicture& m_picture;
    const CRecordingPens& m_pens;
    std::function<void()> m_onSavePicture;
};

class CReviewWindow : public QWidget {
public:
    // name is the file's name for the caption (UTF-8).
    CReviewWindow(const CDataFileContent& content, const std::string& name,
                  const CRecordingPens& pens, QWidget* parent = nullptr);
    CReviewCanvas* Canvas() const { return m_canvas; }
    QString InfoText() const;
    // The caption line of a saved picture.
    QString PictureCaptionText() const;
    // The name proposed for a saved picture, from the file's animal number, date and time
    // (PictureFileBase).
    std::string PictureFileName() const;

private:
    CDataFileContent m_content;
    std::array<std::int16_t, DATA_FILE_SAMPLES> m_envelope{};
    CRecordingPicture m_picture;
    CRecordingPens m_pens;
    CReviewCanvas* m_canvas = nullptr;
    QLabel* m_info = nullptr;
};
