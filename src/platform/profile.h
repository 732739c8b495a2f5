#pragma once
// The user's profile: integers and strings by section and key. A value that is missing or
// not of the asked type reads as the caller's default.
#include <map>
#include <memory>
#include <string>
#include <vector>

class IProfile {
public:
    virtual ~IProfile() = default;
    virtual int GetInt(const std::string& section, const std::string& key, int def) const = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const = 0;
    virtual bool WriteInt(const std::string& section, const std::string& key, int value) = 0;
    virtual bool WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    // Takes in what other programs (another copy) have written since: reads give the
    // stored values as they are now. Values read between refreshes may be cached.
    virtual void Refresh() {}
};

// Parses a whole decimal integer (optional sign, surrounding blanks allowed) that fits int.
bool ParseProfileInt(const std::string& text, int& value);

// QSettings in its native format under an organisation and application name. When that file
// exists but is no regular file it is never opened: every value reads as its default, writes
// fail, and OpenProblem says so for the user.
class CQtProfile : public IProfile {
public:
    CQtProfile(const std::string& organization, const std::string& application);
    ~CQtProfile() override;
    int GetInt(const std::string& section, const std::string& key, int def) const override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const override;
    bool WriteInt(const std::string& section, const std::string& key, int value) override;
    bool WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    void Refresh() override;
    std::string FileName() const;
    // "" when the profile is in use, else a sentence for the user.
    const std::string& OpenProblem() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

// A profile in memory; values are kept as text, as the native format keeps them.
class CMemoryProfile : public IProfile {
public:
    int GetInt(const std::string& section, const std::string& key, int def) const override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const override;
    bool WriteInt(const std::string& section, const std::string& key, int value) override;
    bool WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;

    bool Has(const std::string& section, const std::string& key) const;
    std::vector<std::string> Keys(const std::string& section) const;
    std::size_t WriteCount() const { return m_writes; }

private:
    std::map<std::string, std::map<std::string, std::string>> m_values;
    std::size_t m_writes = 0;
};
