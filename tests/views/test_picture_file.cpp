// A recording saved as a picture: the name proposed for it and what a PDF says of itself.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStringDecoder>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "views/picture_file.h"

namespace {

// The parts are joined with "_" and an empty part takes its separator with it. A colon in the time
// turns into "-", but in the animal it turns into "_", and an empty animal is replaced by
// "recording".
TEST(PictureFile, TheProposedNameComesFromTheAnimalAndTheTime) {
    const struct {
        const char* animal;
        const char* date;
        const char* time;
        const char* name;
    } cases[] = {
        {"0012", "2026-03-09", "10:15:42", "0012_2026-03-09_10-15-42"},
        {"A12", "2026-03-09", "", "A12_2026-03-09"},
        {"", "2026-03-09", "10:15:42", "recording_2026-03-09_10-15-42"},
        {"../x", "", "", "___x"},          // never leaves the folder
        {".hidden", "", "", "_hidden"},    // never a hidden file
        {"r\xC3\xA4t 1", "", "", "r_t_1"}, // one "_" per character
        {"a/b\\c:d*e", "1999-12-31", "23:59:59", "a_b_c_d_e_1999-12-31_23-59-59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureFileBase(c.animal, c.date, c.time), c.name) << c.animal;
    }
    // The ";;" is what Qt's file dialogs expect between two filters.
    EXPECT_EQ(std::string(PICTURE_FILE_TYPES), "PNG pictures (*.png);;PDF documents (*.pdf)");
}

// The title a PDF reader shows, from the document information: a UTF-16 text with its
// byte-order mark, or plain bytes.
std::string PdfInfoText(const std::string& pdf, const std::string& key) {
    const std::size_t at = pdf.find("/" + key + " (");
    if (at == std::string::npos) {
        return "<none>";
    }
    std::string raw;
    // The 3 skips the slash, the blank and the opening parenthesis, so for "Title" the text starts
    // 8 bytes after the match.
    for (std::size_t i = at + key.size() + 3; i < pdf.size() && pdf[i] != ')'; ++i) {
        // A backslash is dropped and the byte after it taken as it is, so an escaped ")" does not
        // end the text early.
        if (pdf[i] == '\\' && i + 1 < pdf.size()) {
            ++i;
        }
        raw += pdf[i];
    }
    if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF') {
        auto decode = QStringDecoder(QStringDecoder::Utf16BE);
        const QString text =
            decode(QByteArray(raw.data() + 2, static_cast<qsizetype>(raw.size() - 2)));
        return text.toStdString();
    }
    return raw;
}

TEST(PictureFile, APdfCarriesTheCaptionAsItsTitle) {
    // mkdtemp writes the real name over the X's, so it needs this string's own buffer, and folder
    // holds the finished path afterwards.
    std::string folder =
        (std::filesystem::temp_directory_path() / "tenvra-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/0012_2026-03-09_10-15-42.pdf";
    const QString caption =
        PictureCaption("2026-03-09 10:15:42", QString::fromUtf8("R\xC3\xA4t 12"), 121, 98, 86, 605);
    // A white page is enough, since the document information is what gets checked and not the
    // drawing.
    const int error = SavePicture(
        path, caption, [](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, Qt::white); },
        QSize(400, 200));
    ASSERT_EQ(error, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfInfoText(pdf, "Title"), caption.toStdString());
    EXPECT_EQ(PdfInfoText(pdf, "Creator"), "Tenvra7BU");
    std::filesystem::remove_all(folder);
}

} // namespace
