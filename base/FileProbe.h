#pragma once
// Existence probes of program files during bulk work (loading a list, reading and merging the
// system's entries): splitting one command can ask for a dozen files, a refresh splits the same
// commands again and again, and each question is a call into the file system.
#include <cstdint>
#include <memory>
#include <string>

struct TFileProbeCache;

// Under Wine a missing file costs a search of its whole folder, and splitting a command that
// names no existing program asks for many missing files; listing a folder costs about as much
// as a few such searches.
constexpr int FileProbeListAfterMisses = 4;

// While at least one scope is alive on the current thread, ProbeFileExists remembers its answers,
// and a folder in which FileProbeListAfterMisses files turned out missing is listed once; the
// names it has not been asked for yet are then answered from that listing. Everything is kept
// until the outermost scope ends. A scope therefore sees a file as it was when first asked for,
// or as its folder was when listed: a file made or removed meanwhile keeps the old answer. Keep
// scopes short, around reading or merging a batch, never around work that creates or removes
// the files it asks for. Scopes nest; inner scopes share what the outermost one knows. Other
// threads are not affected.
class TFileProbeScope {
public:
    TFileProbeScope();
    ~TFileProbeScope();
    TFileProbeScope(const TFileProbeScope&) = delete;
    TFileProbeScope& operator=(const TFileProbeScope&) = delete;

private:
    std::unique_ptr<TFileProbeCache> owned_; // only in the outermost scope
};

// Whether path names an existing file, not a folder: always the answer of FileExists (as of the
// first question or the listing, inside a scope). Inside a scope, paths that begin with a drive
// ("X:\...") are remembered; full local paths of plain names ("X:\folder\name") are answered
// from listings, and any path inside a folder found missing is answered at once unless a "." or
// ".." component could lead out of it; every other path is asked for directly each time.
// With keep false the path itself is not remembered, only what its folder taught: for callers
// that ask for many long paths once each (the prefixes of one command line), where keeping
// every path would cost memory growing with the square of the line's length.
bool ProbeFileExists(const std::string& path, bool keep = true);

// Whether the folder may hold a file whose name begins with the given text (ignoring case):
// false only inside a scope that has listed the folder, or found it missing, and knows no such
// name. Lets a search over ever longer names stop asking a folder once none can be there.
bool ProbeNamesBeginningWith(const std::string& folder, const std::string& beginning);

// Whether a folder ("X:\...\" or any other shape) exists: Missing only when Windows says
// the path is not there or is a file, so that nothing below it can be a file either (unless a
// ".." leads out again); Unknown when it cannot tell (access denied, a network name).
// Inside a scope the answer is remembered per folder.
enum class TFolderAnswer : uint8_t { Exists, Missing, Unknown };
TFolderAnswer ProbeFolderExists(const std::string& folder);

// What the probes of the current thread have cost so far: the files asked for, questions put to
// the file system
// (attribute queries and folder listings) and the paths scopes kept, with their characters
// (the names of listed folders not counted: they are the folders' size, not the questions').
struct TFileProbeCounts {
    uint64_t Probes = 0; // files asked for through ProbeFileExists
    uint64_t SystemCalls = 0;
    uint64_t KeptPaths = 0;
    uint64_t KeptBytes = 0;
};
TFileProbeCounts FileProbeCounts();
