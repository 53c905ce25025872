/* Whether this build runs under a sanitizer that owns malloc and inflates memory, for C and C++. */
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define SWIRLGATE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef SWIRLGATE_SANITIZED
#define SWIRLGATE_SANITIZED 1
#endif
#ifndef SWIRLGATE_SANITIZED
#define SWIRLGATE_SANITIZED 0
#endif
