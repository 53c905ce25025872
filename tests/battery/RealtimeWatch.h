/* Watches for calls that do not belong on an audio thread: allocation, locks and waits, sleeps,
 * and I/O. A thread is armed between rtwatch_enter and rtwatch_leave; while watching is on, every
 * such call an armed thread makes is counted by function and calling site, with a short stack.
 * Shared by C (the hooks) and C++ (the battery). */
#pragma once

#include "Sanitized.h"

#include <stddef.h>
#include <stdint.h>

/* The sanitizers own malloc and wrap the rest: two definitions of the same functions would
 * fight, so the hooks are left out there and the check stands down. */
#define RTWATCH_HOOKS (!SWIRLGATE_SANITIZED)

#ifdef __cplusplus
extern "C" {
#endif

/* The calls hosts make from their audio and automation threads. */
enum {
    RTWATCH_PROCESS,
    RTWATCH_PROCESS_REPLACING,
    RTWATCH_SET_PARAMETER,
    RTWATCH_GET_PARAMETER,
    RTWATCH_SET_PROGRAM,
    RTWATCH_ENTRIES
};

#define RTWATCH_FRAMES 10
#define RTWATCH_MAX_SITES 64

struct rtwatch_site {
    const char* function; /* the forbidden function, as its hook names it */
    void* caller;         /* the address it returns to */
    int entry;            /* the entry point the thread was inside */
    int depth;
    void* frames[RTWATCH_FRAMES];
    uint64_t count;
    int ready;
};

/* 0 where the hooks are not built in (under sanitizers, which own these functions). */
int rtwatch_available(void);
/* Clears what was seen and starts counting; stop leaves the findings to be read. */
void rtwatch_start(void);
void rtwatch_stop(void);
/* Nest freely: only the outermost entry on a thread counts as a watched call. */
void rtwatch_enter(int entry);
void rtwatch_leave(void);
int rtwatch_armed(void);

uint64_t rtwatch_watched(int entry);
int rtwatch_sites(void);
const struct rtwatch_site* rtwatch_site_at(int k);
uint64_t rtwatch_lost(void);

/* For hooks written elsewhere (the C++ allocation operators). */
void rtwatch_note(const char* function, void* caller);
void* rtwatch_allocate(const char* function, void* caller, size_t n, size_t alignment);
void rtwatch_release(const char* function, void* caller, void* p);

#ifdef __cplusplus
}
#endif
