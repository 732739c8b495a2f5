#pragma once
// The Study window's source when the lab has a server: a study as the server holds it from
// every PC, with this PC's own rows that have not reached the server yet, so the window
// shows every reading this PC knows of. Changes made in the window are written to this
// PC's own store, like every row (the sender copies them). Note() says when the figures
// lack rows still waiting on some PC, or when the server could not be read at all.
// Used on one thread (the window's); the server is asked anew at every read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "study/study_data.h"
#include "study/study_store.h"
#include "study/study_store_source.h"

class CPgStore;

class CLabStudySource : public IStudySource {
public:
    // local must outlive the source; conninfo names the lab server.
    CLabStudySource(IStudyStore& local, std::string conninfo,
                    std::function<std::int64_t()> now = {});
    ~CLabStudySource() override;

    bool ListStudies(std::vector<std::string>& out, std::string& error) override;
    bool ReadStudy(const std::string& study, CStudyData& out, std::string& error) override;
    bool AppendChange(const std::string& study, const std::string& kind, const std::string& target,
                      const std::string& value, const std::string& reason,
                      std::string& error) override;
    std::string Note() const override { return m_note; }

private:
    // The server, connected again when the last use failed; null with m_note set.
    CPgStore* Server();
    void Lost(const CStoreResult& result);
    // What of the local chain and of every PC's the server does not hold yet.
    void NoteWaiting();

    IStudyStore& m_local;
    const std::string m_conninfo;
    CStoreStudySource m_writer; // changes go to the PC's own store
    std::unique_ptr<CPgStore> m_pServer;
    std::string m_note;
};
