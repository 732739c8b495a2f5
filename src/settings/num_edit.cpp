#include "settings/num_edit.h"

#include <QStringList>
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

QString NumEditTakesText(int mode) {
    switch (mode) {
    case NUMEDIT_ANY:
        return QString();
    case NUMEDIT_DIGITS:
        return "digits 0-9 only";
    case NUMEDIT_LETTERS:
        return "letters (A-Z, also accented) only";
    case NUMEDIT_ALNUM:
        return "letters (A-Z, also accented) and digits only";
    case NUMEDIT_TEXT:
        return "letters (A-Z, also accented), digits, space and . - / ' only";
    default:
        return "nothing";
    }
}

QString NumEditRefusedNote(int mode, const QString& refused) {
    QStringList shown;
    for (QChar c : refused) {
        QString one;
        if (c == u' ') {
            one = "space";
        } else if (c.isSpace() || c.category() == QChar::Other_Control) {
            one = QString("U+%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
        } else if (c.isSurrogate()) {
            continue; // half of a character beyond the monitor's reach; the other half shows it
        } else {
            one = QString("\u201C%1\u201D").arg(c);
        }
        if (!shown.contains(one)) {
            shown << one;
        }
    }
    // A character outside the Basic plane is a surrogate pair: shown whole.
    for (qsizetype i = 0; i + 1 < refused.size(); ++i) {
        if (refused[i].isHighSurrogate() && refused[i + 1].isLowSurrogate()) {
            const QString one = QString("\u201C%1\u201D").arg(refused.mid(i, 2));
            if (!shown.contains(one)) {
                shown << one;
            }
        }
    }
    return shown.join(", ") + " not taken: " + NumEditTakesText(mode);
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
        QString refused;
        if (kept.size() != inserted.size()) {
            for (QChar c : inserted) {
                if (!NumEditAccepts(m_edit.m_nMode, c)) {
                    refused += c;
                }
            }
            input = input.left(prefix) + kept + input.right(suffix);
            pos = static_cast<int>(prefix + kept.size());
        }
        // The edit checks the text again once it is fixed: that is no edit of the user's, and
        // neither is a check of the text as it stands.
        const bool recheck = refused.isEmpty() && !m_fixed.isNull() && input == m_fixed;
        m_fixed = refused.isEmpty() ? QString() : input;
        if (m_edit.m_onRefused && !recheck && (input != before || !refused.isEmpty())) {
            m_edit.m_onRefused(refused);
        }
        return Acceptable;
    }

private:
    CNumEdit& m_edit;
    mutable QString m_fixed; // the text as the last refusal left it
};

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent), m_pFilter(new CFilter(*this)) {
    setValidator(m_pFilter);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_accepted = text; });
}

CNumEdit::~CNumEdit() = default;

void CNumEdit::SetText(const QString& text) {
    setValidator(nullptr);
    setText(text);
    setValidator(m_pFilter);
}
