#include "settings/num_edit.h"

#include <QValidator>

namespace {

// The monitor keeps one byte per character, so only letters with a one-byte code count.
bool IsMonitorLetter(QChar c) {
    return c.unicode() <= 0xFF && c.isLetter();
}

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

bool NumEditAccepts(int mode, QChar c) {
    switch (mode) {
    case NUMEDIT_ANY:
        return true;
    case NUMEDIT_DIGITS:
        return IsDigit(c);
    case NUMEDIT_LETTERS:
        return IsMonitorLetter(c);
    case NUMEDIT_ALNUM:
        return IsMonitorLetter(c) || IsDigit(c);
    case NUMEDIT_TEXT:
        return IsMonitorLetter(c) || IsDigit(c) || QStringView(u".-/' ").contains(c);
    default:
        return false;
    }
}

// Every change the user makes passes here with the whole new text. Only the part that is
// new is filtered, so text shown by the program keeps what it holds; typing, pasting and
// dropping are treated alike: refused characters are left out, the others go in.
class CNumEdit::CFilter : public QValidator {
public:
    explicit CFilter(CNumEdit& edit) : QValidator(&edit), m_edit(edit) {}

    State validate(QString& input, int& pos) const override {
        const QString& before = m_edit.m_accepted;
        qsizetype prefix = 0;
        while (prefix < input.size() && prefix < before.size() && input[prefix] == before[prefix]) {
            ++prefix;
        }
        qsizetype suffix = 0;
        while (suffix < input.size() - prefix && suffix < before.size() - prefix &&
               input[input.size() - 1 - suffix] == before[before.size() - 1 - suffix]) {
            ++suffix;
        }
        QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        QString kept;
        for (QChar c : inserted) {
            if (NumEditAccepts(m_edit.m_nMode, c)) {
                kept += c;
            }
        }
        if (kept.size() != inserted.size()) {
            input = input.left(prefix) + kept + input.right(suffix);
            pos = static_cast<int>(prefix + kept.size());
        }
        return Acceptable;
    }

private:
    CNumEdit& m_edit;
};

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent), m_pFilter(new CFilter(*this)) {
    setValidator(m_pFilter);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_accepted = text; });
}

CNumEdit::~CNumEdit() = default;

void CNumEdit::SetText(const QString& text) {
    setValidator(nullptr);
    setText(text);
    setValidator(m_pFilter);
}
