// How kvhost's allocator (jemalloc, linked into the program) lays out its
// heap. A job of a hundred thousand points is some 300 MB of small objects,
// made on the import's worker thread and then kept, merged, saved and freed
// on the main thread: in 4 KB pages each first touch is a fault of its own
// (with the C library's allocator three in ten of an import's processor
// time went to them). Asking the kernel for transparent huge pages on the
// heap's extents (it gives them on request where it is set to "madvise",
// Debian's default) turns those faults into a few hundred. Pages freed are
// given back to the kernel within a second (by default jemalloc keeps them
// for ten and then only marks them as reclaimable, so a session server that
// relayed a few hundred megabytes of files stayed that much larger while
// idle); an import keeps what it allocates, so this costs it nothing
// measurable. All threads share one arena, made as the process starts: by
// default jemalloc makes an arena for a thread at its first allocation (up
// to four per core), and where the address space has no room left for one
// it goes on with none and crashes (SIGSEGV) instead of failing the
// allocation, which a session's socket threads met under a limit of
// 150 MiB (ulimit -v). One arena cost an import of 100,000 points no time
// and saved it 40 MB of resident memory. jemalloc reads this text when it
// starts, before main, so
// every thread and module of the process allocates under it; MALLOC_CONF in
// the environment still overrides it for a run, and the programs kvhost
// starts never see it.
extern "C" {
__attribute__((used, visibility("default"))) const char* malloc_conf = "thp:always,metadata_thp:auto,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:1";
}
