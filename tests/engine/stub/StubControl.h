#pragma once

#include "qhvlib/qhvlib.h"

// A scripted search library for the engine's tests; StubControl() reaches its state.
struct StubVolume {
    const char16_t* path;
    const char16_t* label;
    int fileSystem;
    bool nullHandle;
};

struct StubRecord {
    uint64_t reference;
    uint64_t parent;
    uint64_t size;
    uint64_t written;
    uint64_t created;
    uint32_t attributes;
    const char16_t* name;
};

struct StubState {
    int volumeCount = 0;
    StubVolume volumes[8] = {};
    StubRecord records[8] = {};
    const char16_t* folders[8] = {};
    int recordCount = 0;
    bool failIndex = false;
    bool failIndexSearch = false; // the index's enumeration meets a file changed under it
    bool changeDuringBuild = false;
    int cancelReplyDuringBuild = -1; // what type 3 answered inside the last build
    int createCalls = 0;
    int searchIndexCalls = 0;
    int searchVolumeCalls = 0;
    int searchedVolumes[16] = {};
    int searchedCount = 0;
    int closeCalls = 0;
    int indexCloseCalls = 0;
    bool patternGiven = false;    // type 4 gave a pattern during the last search
    char16_t pattern[32] = {};    // a copy of it: the reply lives only as long as the search
    uint64_t changesHeld[8] = {}; // per volume: what an enumeration says its records hold
    bool reportsHeld = false;     // enumerations send type 11 (a library that numbers its batches)
    QhvLibCallback indexCallback = nullptr;
    void* indexContext = nullptr;
    uint64_t entryCount = 0; // what every index says it holds
    // Called inside QHVIndexFileStopListener, as a listener's stop waits for an index's lock.
    void (*duringStopListener)(void* argument) = nullptr;
    void* duringStopListenerArgument = nullptr;
};

extern "C" StubState* StubControl();
