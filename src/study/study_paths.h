#pragma once
// Where the study record lives: one store per user and PC in the user's data home, a
// simulated session's in a file of its own (nothing simulated mixes with real results), a
// tour's in the tour's folder. The outbox waits beside its store.
#include <string>

constexpr const char* kStudyStoreName = "study.sqlite";
constexpr const char* kSimulatedStudyStoreName = "study-simulated.sqlite";

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; no trailing "/".
std::string UserDataHome();
// UserDataHome()/Vantrel7B/Tenvra7BU/study.sqlite (study-simulated.sqlite when simulated).
std::string DefaultStudyStorePath(bool simulated);
// The store's outbox: its path + ".outbox".
std::string StudyOutboxPath(const std::string& storePath);
