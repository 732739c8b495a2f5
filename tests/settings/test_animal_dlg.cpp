/*
 * Drives the animal dialog and its filtered line edit with simulated keys, clipboard pastes and
 * button clicks, and checks both what is shown and what is handed back. The dialog tests share one
 * pattern: a callback is registered with WhenModal, then RunModal blocks while that callback works
 * the open dialog, and the m_ members are read after it returns. The callback therefore has to be
 * registered before RunModal. The fixture gives each test its own temporary folder, a preference
 * store over an in-memory profile, and a prompt whose answers are queued in advance.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../support/dialog_test.h"
#include "platform/profile.h"
#include "settings/animal_dlg.h"
#include "settings/num_edit.h"
#include "settings/preference.h"

namespace fs = std::filesystem;

namespace {

// typed and shown are UTF-8 and are decoded before use, so a case can hold accented letters and
// characters outside Latin-1.
struct TypeCase {
    int mode;
    const char* typed;
    const char* shown;
};

class AnimalDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tenvra-animal-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer, and tmpl
        // holds the real folder name only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // The closing slash matters twice: the tests append names directly to m_root, and they
        // compare it with the folder the dialog reports, which ends in a slash too.
        m_root = tmpl + "/";
        m_pref = std::make_unique<CPreference>(m_profile, m_root);
        m_pref->SetIdNo("12");
        m_pref->SetStudyNo("S1");
        m_pref->SetWeight("250g");
        m_pref->SetSexAge("M 8w");
        m_pref->SetComment("first");
        m_dlg = std::make_unique<CAnimalDlg>(m_prompt, *m_pref);
    }
    void TearDown() override {
        // The dialog goes before the folder and the store it works on.
        m_dlg.reset();
        fs::remove_all(m_root);
    }

    std::string m_root;
    // Members are destroyed in reverse order, so the profile outlives the preference built on it,
    // and the prompt outlives the dialog.
    CMemoryProfile m_profile;
    std::unique_ptr<CPreference> m_pref;
    CExecPrompt m_prompt;
    std::unique_ptr<CAnimalDlg> m_dlg;
};

} // namespace

TEST(NumEdit, EachModeTakesOnlyItsCharacters) {
    // A refused character is skipped and the rest still arrives: "a1b2-3 " in digits mode gives
    // "123". A mode number that has no character set, such as 7 here, takes nothing at all.
    const TypeCase cases[] = {
        {NUMEDIT_ANY, "a1,;*", "a1,;*"},
        {NUMEDIT_DIGITS, "a1b2-3 ", "123"},
        {NUMEDIT_LETTERS, "a1B2\xC3\xA9-", "aB\xC3\xA9"},
        {NUMEDIT_ALNUM, "a1 B2.", "a1B2"},
        {NUMEDIT_TEXT, "Rat 1, o'k./-;", "Rat 1 o'k./-"},
        {NUMEDIT_TEXT, "\xE6\x97\xA5x\xF0\x9F\x90\x80", "x"}, // beyond one byte: refused
        {7, "a1 ", ""},
    };
    for (const TypeCase& c : cases) {
        CNumEdit edit;
        edit.SetMode(c.mode);
        Type(&edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.mode << " " << c.typed;
    }
}

TEST(NumEdit, PasteIsFilteredLikeTypingAndCutAtTheLimit) {
    // The filter runs before the limit is applied, and the limit counts characters, not UTF-8
    // bytes: with limit 8, three characters up to the accented one plus "defgh" fit, although they
    // take 9 bytes. That literal is split because a hex escape would otherwise swallow the d, e
    // and f that follow it.
    const struct {
        int mode;
        int limit;
        const char* pasted;
        const char* shown;
    } cases[] = {
        {NUMEDIT_TEXT, 32, "a,b,c", "abc"},
        {NUMEDIT_TEXT, 32, ",,,", ""},
        {NUMEDIT_DIGITS, 3, "12345", "123"},
        {NUMEDIT_TEXT, 8,
         "ab\xC3\xA9"
         "defghijk",
         "ab\xC3\xA9"
         "defgh"},
    };
    for (const auto& c : cases) {
        CNumEdit edit;
        edit.SetMode(c.mode);
        edit.setMaxLength(c.limit);
        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        edit.paste();
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.pasted;
    }
}

TEST(NumEdit, TextSetByTheProgramIsShownAsStoredAndTypingAroundItKeepsIt) {
    CNumEdit edit;
    edit.SetMode(NUMEDIT_TEXT);
    // SetText bypasses the filter, so the comma stays although this mode refuses it from the
    // keyboard.
    edit.SetText("a,b");
    EXPECT_EQ(edit.text(), "a,b");
    // Moving to the end without selecting makes the next keys append instead of replacing the
    // text.
    edit.end(false);
    QTest::keyClicks(&edit, ",c");
    EXPECT_EQ(edit.text(), "a,bc");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "a,b");
}

TEST_F(AnimalDlgTest, NumberLengthsFollowTheMonitorsVersionText) {
    // Only "Ver 1.05" gives the long fields here: 8 characters each, with letters allowed in the
    // animal number. The others give 3 digits and 3 characters, even "Ver 1.09", so the choice is
    // not a plain "this version or later". Refused letters use up no room: "AB12345678" becomes
    // "123" in the short field.
    const struct {
        const char* version;
        const char* typedAnimal;
        const char* animal;
        const char* typedStudy;
        const char* study;
    } cases[] = {
        {"Ver 1.05", "AB12345678", "AB123456", "ST-12345678", "ST-12345"},
        {"Ver 1.01", "AB12345678", "123", "ST-12345678", "ST-"},
        {"Ver 1.09", "9a87", "987", "abcd", "abc"},
        {"Ver 1.0A", "4567", "456", "xy", "xy"},
        {"", "4567", "456", "xy", "xy"},
    };
    for (const auto& c : cases) {
        WhenModal([&c](QDialog& d) {
            auto* animal = Ctl<CNumEdit>(d, IDC_ANIMAL_ANIMAL_NO);
            auto* study = Ctl<CNumEdit>(d, IDC_ANIMAL_STUDY_NO);
            // The fields open filled with the stored "12" and "S1"; without clearing, the typed
            // text would be added to them.
            animal->clear();
            study->clear();
            QTest::keyClicks(animal, c.typedAnimal);
            QTest::keyClicks(study, c.typedStudy);
            Ctl<QPushButton>(d, IDOK)->click();
        });
        ASSERT_EQ(m_dlg->RunModal(c.version, 0), IDOK) << c.version;
        EXPECT_EQ(m_dlg->m_idNo, c.animal) << c.version;
        EXPECT_EQ(m_dlg->m_studyNo, c.study) << c.version;
    }
}

TEST_F(AnimalDlgTest, CommentTakesApostropheAndSpaceButNoCommaAndOkHandsAllBack) {
    WhenModal([](QDialog& d) {
        // RunModal below is given index 2 and the title shows 3, so the number is counted from one
        // for the user.
        EXPECT_EQ(d.windowTitle(), "Tenvra7BU: ID->3");
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_ANIMAL_NO)->text(), "12");
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_WEIGHT)->text(), "250g");
        EXPECT_TRUE(Ctl<CNumEdit>(d, IDC_ANIMAL_FOLDER)->isReadOnly());
        auto* comment = Ctl<CNumEdit>(d, IDC_ANIMAL_COMMENT);
        comment->clear();
        QTest::keyClicks(comment, "rat's tail, left");
        EXPECT_EQ(comment->text(), "rat's tail left");
        // The stored "M 8w" already takes four of the eight places, so only "1234" of the nine
        // typed digits gets in.
        QTest::keyClicks(Ctl<CNumEdit>(d, IDC_ANIMAL_SEXAGE), "123456789");
        Ctl<QPushButton>(d, IDOK)->click();
    });
    ASSERT_EQ(m_dlg->RunModal("Ver 1.05", 2), IDOK);
    EXPECT_EQ(m_dlg->m_comment, "rat's tail left");
    EXPECT_EQ(m_dlg->m_sexAge, "M 8w1234"); // 8 characters
    EXPECT_EQ(m_dlg->m_weight, "250g");
    EXPECT_EQ(m_dlg->m_folder, m_root);
    EXPECT_EQ(m_pref->GetComment(), "first"); // the dialog stores nothing itself
}

TEST_F(AnimalDlgTest, DirectoryShowsTheChosenFolderAndKeepsWhatWasTyped) {
    std::string chosen = m_root + "Data";
    // The queued answers are used up in order, one for each click on Directory.
    m_prompt.QueuePath(chosen);
    m_prompt.QueuePath(std::nullopt); // the second time: Cancel in the browser
    WhenModal([&](QDialog& d) {
        // Typed before the folder is chosen, so that a refill of all fields from the store would
        // show up as a lost "5".
        QTest::keyClicks(Ctl<CNumEdit>(d, IDC_ANIMAL_WEIGHT), "5");
        Ctl<QPushButton>(d, IDC_ANIMAL_DIRECTORY)->click();
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_FOLDER)->text().toStdString(), chosen + "/");
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_WEIGHT)->text(), "250g5");
        Ctl<QPushButton>(d, IDC_ANIMAL_DIRECTORY)->click();
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_FOLDER)->text().toStdString(), chosen + "/");
        Ctl<QPushButton>(d, IDOK)->click();
    });
    ASSERT_EQ(m_dlg->RunModal("Ver 1.05", 0), IDOK);
    EXPECT_EQ(m_dlg->m_folder, chosen + "/");
    EXPECT_EQ(m_dlg->m_weight, "250g5");
    // The cancelled browse counts as an ask too, but neither it nor the successful one brings up a
    // message.
    ASSERT_EQ(m_prompt.Asks().size(), 2u);
    EXPECT_EQ(m_prompt.Asks()[0].kind, CPromptAsk::Folder);
    EXPECT_EQ(m_prompt.Asks()[0].text, "Select Datafile Folder");
    EXPECT_EQ(m_prompt.MessageTexts().size(), 0u);
}

TEST_F(AnimalDlgTest, AFolderThatCannotBeMadeIsToldAndTheOldOneKept) {
    fs::create_directory(m_root + "locked");
    // Without write permission on the directory, no entry can be created inside it.
    fs::permissions(m_root + "locked", fs::perms::owner_read | fs::perms::owner_exec);
    bool enforced = access((m_root + "locked").c_str(), W_OK) != 0; // not when run as root
    std::string file = m_root + "plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Three different reasons to fail: a parent that is a plain file, a path that is not absolute,
    // and a parent that cannot be written.
    const std::string refused[] = {file + "/sub", "relative/folder", m_root + "locked/new"};
    for (const std::string& path : refused) {
        if (path == m_root + "locked/new" && !enforced) {
            continue;
        }
        // Clearing the record each round makes the message count below belong to this path alone.
        m_prompt.ClearAsks();
        m_prompt.QueuePath(path);
        WhenModal([&](QDialog& d) {
            Ctl<QPushButton>(d, IDC_ANIMAL_DIRECTORY)->click();
            EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_FOLDER)->text().toStdString(), m_root);
            Ctl<QPushButton>(d, IDOK)->click();
        });
        ASSERT_EQ(m_dlg->RunModal("Ver 1.05", 0), IDOK);
        EXPECT_EQ(m_dlg->m_folder, m_root) << path;
        ASSERT_EQ(m_prompt.MessageTexts().size(), 1u) << path;
        EXPECT_NE(m_prompt.MessageTexts()[0].find(path), std::string::npos);
    }
    // Entries of a directory without write permission cannot be deleted, so the permission is
    // given back before TearDown removes the tree.
    fs::permissions(m_root + "locked", fs::perms::owner_all);
}

TEST_F(AnimalDlgTest, ClosedFromOutsideAndRefusedWhileRunning) {
    // -1 is not a result expected from RunModal, so finding 0 later shows that the nested call was
    // made and returned.
    int second = -1;
    WhenModal([&](QDialog& d) {
        QTest::keyClicks(Ctl<CNumEdit>(d, IDC_ANIMAL_COMMENT), "x");
        EXPECT_TRUE(m_dlg->IsRunning());
        second = m_dlg->RunModal("Ver 1.05", 0); // refused at once
        // The code passed here becomes the return value of the outer RunModal.
        m_dlg->CloseFromOutside(IDCANCEL);
    });
    EXPECT_EQ(m_dlg->RunModal("Ver 1.05", 0), IDCANCEL);
    EXPECT_EQ(second, 0);
    // The refused call never reached the prompt; only the outer run is counted.
    EXPECT_EQ(m_prompt.Runs(), 1);
    EXPECT_FALSE(m_dlg->IsRunning());
    EXPECT_EQ(m_dlg->m_comment, "first"); // nothing read back from the controls
    m_dlg->CloseFromOutside(IDCANCEL);    // not running: nothing happens

    // A new run refills from the store; an animal packet while shown refreshes the fields.
    WhenModal([&](QDialog& d) {
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_COMMENT)->text(), "first");
        // The store is changed first, because UpdateFromStore copies its current values into the
        // open controls.
        m_pref->SetIdNo("77");
        m_dlg->UpdateFromStore();
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_ANIMAL_NO)->text(), "77");
        Ctl<QPushButton>(d, IDOK)->click();
    });
    EXPECT_EQ(m_dlg->RunModal("Ver 1.01", 0), IDOK);
    EXPECT_EQ(m_dlg->m_idNo, "77");
}

TEST_F(AnimalDlgTest, StoredTextsLongerThanTheirFieldAreShownWholeCharacters) {
    // The two fields are shortened at opposite ends. With a three-digit field "12345678" keeps its
    // last digits, "678", while the comment keeps its beginning. The comment's last letter would
    // fit only in part, so it is dropped whole rather than cut into invalid UTF-8.
    m_pref->SetIdNo("12345678");
    m_pref->SetComment(std::string(31, 'c') + "\xF0\x9F\x90\x80"); // 31 + one 4-byte letter
    WhenModal([](QDialog& d) {
        EXPECT_EQ(Ctl<CNumEdit>(d, IDC_ANIMAL_ANIMAL_NO)->text(), "678");
        QString comment = Ctl<CNumEdit>(d, IDC_ANIMAL_COMMENT)->text();
        EXPECT_EQ(comment, QString(31, u'c'));
        Ctl<QPushButton>(d, IDOK)->click();
    });
    ASSERT_EQ(m_dlg->RunModal("Ver 1.01", 0), IDOK);
    EXPECT_EQ(m_dlg->m_comment, std::string(31, 'c'));
}

TEST(NumEdit, TheRefusalNoteNamesTheCharactersAndWhatTheFieldTakes) {
    // Each refused character is named once, in order of first appearance: ",;," lists the comma
    // and the semicolon. A space is named by word, a tab by its code point, and a four-byte
    // character is quoted as one, not as two surrogates.
    const struct {
        int mode;
        const char* refused;
        const char* note;
    } cases[] = {
        {NUMEDIT_DIGITS, "a", "\u201Ca\u201D not taken: digits 0-9 only"},
        {NUMEDIT_TEXT, ",;,",
         "\u201C,\u201D, \u201C;\u201D not taken: letters (A-Z, also accented), "
         "digits, space and . - / ' only"},
        {NUMEDIT_ALNUM, " \t",
         "space, U+0009 not taken: letters (A-Z, also accented) and digits only"},
        {NUMEDIT_LETTERS, "\xE6\x97\xA5\xF0\x9F\x90\x80",
         "\u201C\xE6\x97\xA5\u201D, \u201C\xF0\x9F\x90\x80\u201D not taken: letters (A-Z, also "
         "accented) only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumEditRefusedNote(c.mode, QString::fromUtf8(c.refused)),
                  QString::fromUtf8(c.note))
            << c.refused;
    }
}

// What the monitor's record cannot hold is refused where the user sees it: a note under the
// field says which characters it takes, and goes once an edit brings only characters it
// takes. Typing and pasting alike.
TEST_F(AnimalDlgTest, ARefusedCharacterIsToldUnderItsField) {
    WhenModal([](QDialog& d) {
        auto* comment = Ctl<CNumEdit>(d, IDC_ANIMAL_COMMENT);
        auto* animal = Ctl<CNumEdit>(d, IDC_ANIMAL_ANIMAL_NO);
        // A note label is found by its object name, which is the control's number followed by
        // "-note".
        auto* commentNote = d.findChild<QLabel*>(QString::number(IDC_ANIMAL_COMMENT) + "-note");
        auto* animalNote = d.findChild<QLabel*>(QString::number(IDC_ANIMAL_ANIMAL_NO) + "-note");
        ASSERT_NE(commentNote, nullptr);
        ASSERT_NE(animalNote, nullptr);
        EXPECT_FALSE(commentNote->isVisible());
        // The comma comes last on purpose: an accepted character after it would hide the note
        // again.
        QTest::keyClicks(comment, " tail,");
        EXPECT_EQ(comment->text(), "first tail");
        EXPECT_TRUE(commentNote->isVisible());
        EXPECT_TRUE(commentNote->text().startsWith(QString::fromUtf8("\u201C,\u201D not taken")))
            << commentNote->text().toStdString();
        EXPECT_TRUE(commentNote->text().contains("space and . - / '"));
        // The note sits under its own field, inside the dialog.
        EXPECT_GT(commentNote->mapTo(&d, QPoint(0, 0)).y(), comment->mapTo(&d, QPoint(0, 0)).y());
        // The position is mapped to the dialog's coordinates, because a widget's own position is
        // relative to its direct parent.
        EXPECT_TRUE(
            d.rect().contains(QRect(commentNote->mapTo(&d, QPoint(0, 0)), commentNote->size())));
        EXPECT_FALSE(animalNote->isVisible());
        QTest::keyClicks(comment, "s");
        EXPECT_FALSE(commentNote->isVisible());

        // Split after the escape, since "\xB52" would be read as a single hex number.
        QApplication::clipboard()->setText(QString::fromUtf8("4\xC2\xB5"
                                                             "2"));
        animal->clear();
        animal->paste();
        EXPECT_EQ(animal->text(), "42");
        EXPECT_TRUE(animalNote->isVisible());
        EXPECT_EQ(animalNote->text(),
                  QString::fromUtf8("\u201C\xC2\xB5\u201D not taken: digits 0-9 only"));
        Ctl<QPushButton>(d, IDOK)->click();
    });
    // This version gives the animal number a digits-only field, which the wording of the note
    // checked above depends on.
    ASSERT_EQ(m_dlg->RunModal("Ver 1.01", 0), IDOK);
    EXPECT_EQ(m_dlg->m_comment, "first tails");
    // The next run starts without notes.
    WhenModal([](QDialog& d) {
        for (QLabel* note : d.findChildren<QLabel*>()) {
            EXPECT_FALSE(note->objectName().endsWith("-note") && note->isVisible())
                << note->objectName().toStdString();
        }
    });
    m_dlg->RunModal("Ver 1.01", 0);
}

TEST_F(AnimalDlgTest, AFolderNameThatIsNoUtf8IsShownMarkedAndOkKeepsItsBytes) {
    const std::string folder = m_root + "\xE9tude\xFF/";
    ASSERT_TRUE(fs::create_directory(folder));
    m_pref->SetDataFolder(folder);
    m_pref->SetComment("caf\xE9"); // a stored text that is no UTF-8 either
    ASSERT_EQ(m_pref->GetDataFolder(), folder);
    QString shown;
    WhenModal([&](QDialog& d) {
        shown = Ctl<QLineEdit>(d, IDC_ANIMAL_FOLDER)->text();
        Ctl<QLineEdit>(d, IDC_ANIMAL_WEIGHT)->setText("260g"); // one field changed
        Ctl<QPushButton>(d, IDOK)->click();
    });
    ASSERT_EQ(m_dlg->RunModal("Ver 1.01", 0), IDOK);
    // Each byte that is not valid UTF-8 is shown as a visible escape: a backslash, an x and two
    // hex digits.
    EXPECT_EQ(shown.toStdString(), m_root + "\\xE9tude\\xFF/");
    EXPECT_EQ(m_dlg->m_folder, folder);     // the bytes, not the text shown
    EXPECT_EQ(m_dlg->m_comment, "caf\xE9"); // unchanged, so unchanged
    EXPECT_EQ(m_dlg->m_weight, "260g");
    EXPECT_EQ(m_dlg->m_idNo, "12");
    // Taking it back makes no folder of another name.
    m_pref->SetDataFolder(m_dlg->m_folder);
    EXPECT_EQ(m_pref->GetDataFolder(), folder);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_root)) {
        names.push_back(entry.path().filename().string());
    }
    // A single entry shows that the escaped text was never taken for a real name and created
    // beside the original.
    EXPECT_EQ(names, std::vector<std::string>{"\xE9tude\xFF"});
}

// The Directory button through the real folder chooser, in a data folder whose name is no
// UTF-8 beside one that reads alike: the chooser starts there, and choosing it as it is and
// OK keep its bytes; no folder is made.
TEST_F(AnimalDlgTest, TheRealFolderChooserLeftAsItWasKeepsAFolderOfOddBytes) {
    const std::string folder = m_root + "\xE9tude\xFF/";
    ASSERT_TRUE(fs::create_directory(folder));
    // Decoding to QString turns both lead bytes into the same replacement character, so a path
    // passed through QString could not tell the two folders apart.
    ASSERT_TRUE(fs::create_directory(m_root + "\xE8tude\xFF"));
    m_pref->SetDataFolder(folder);
    CQtPrompt real;
    QStringList started;
    m_prompt.QueuePathHandler([&](const CFileRequest& request) {
        // BrowseFolder blocks until the chooser closes, so the timer has to be running beforehand.
        // It ticks until the active modal window is a file dialog; before that, the cast gives
        // null and the tick does nothing.
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, &started] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) {
                return;
            }
            timer->stop();
            // The timer is inside its own signal here, so it is deleted later from the event loop
            // rather than at once.
            timer->deleteLater();
            // Read before accepting, while the chooser still stands where it opened. In m_root it
            // would list the two folders made above.
            started = chooser->directory().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // Called by name because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(chooser, "accept"); // Choose
        });
        timer->start();
        return real.BrowseFolder(request.title, request.initialPath);
    });
    QString shown;
    WhenModal([&](QDialog& d) {
        Ctl<QPushButton>(d, IDC_ANIMAL_DIRECTORY)->click();
        shown = Ctl<QLineEdit>(d, IDC_ANIMAL_FOLDER)->text();
        Ctl<QPushButton>(d, IDOK)->click();
    });
    ASSERT_EQ(m_dlg->RunModal("Ver 1.01", 0), IDOK);
    EXPECT_TRUE(started.isEmpty()) << "the chooser shows the data folder, which is empty";
    EXPECT_EQ(shown.toStdString(), m_root + "\\xE9tude\\xFF/");
    EXPECT_EQ(m_dlg->m_folder, folder);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_root)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(names, (std::vector<std::string>{"\xE8tude\xFF", "\xE9tude\xFF"}));
}
