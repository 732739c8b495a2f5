#pragma once
// A one-line edit that takes only the characters its mode allows, whether typed, pasted or
// dropped; text set by the program is shown as given.
#include <QLineEdit>
#include <functional>

constexpr int NUMEDIT_ANY = 0;     // every character
constexpr int NUMEDIT_DIGITS = 1;  // 0 to 9
constexpr int NUMEDIT_LETTERS = 2; // letters the monitor can hold
constexpr int NUMEDIT_ALNUM = 3;   // letters and digits
constexpr int NUMEDIT_TEXT = 4;    // letters, digits and ".-/' "

// Whether mode takes character c (any other mode takes nothing).
bool NumEditAccepts(int mode, QChar c);
// What mode takes, for the note that tells the user after a refusal: "digits 0-9 only" (""
// for NUMEDIT_ANY).
QString NumEditTakesText(int mode);
// The note for refused characters: each once, in quotes (a space or a control character by
// its name), then what the field takes: "“,” not taken: digits 0-9 only".
QString NumEditRefusedNote(int mode, const QString& refused);

class CNumEdit : public QLineEdit {
public:
    explicit CNumEdit(QWidget* parent = nullptr);
    ~CNumEdit() override;

    void SetMode(int mode) { m_nMode = mode; }
    // Hears of every change the user makes: the characters it brought that the mode refused
    // (and left out), "" when it brought none.
    void SetRefusedHandler(std::function<void(const QString& refused)> handler) {
        m_onRefused = std::move(handler);
    }
    int Mode() const { return m_nMode; }
    // Shows text as it is, also characters the mode would not let the user enter.
    void SetText(const QString& text);

private:
    class CFilter;

    int m_nMode = NUMEDIT_ANY;
    QString m_accepted; // the text before the edit being checked
    CFilter* m_pFilter;
    std::function<void(const QString&)> m_onRefused;
};
