/*
 * Makes UniqueResource owners for CNG algorithm-provider and hash handles, each closing its handle
 * with the matching CNG call when reset or destroyed.
 */
#pragma once
// RAII owners for the CNG (BCrypt) algorithm and hash handles.
#include "Handles.h"
#include <bcrypt.h>

struct BCryptAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    // Null marks an empty owner, so reset and the destructor skip the close call for it.
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct BCryptHashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::BCryptDestroyHash(h); }
};

using UniqueBCryptAlgorithm = UniqueResource<BCryptAlgorithmTraits>;
using UniqueBCryptHash = UniqueResource<BCryptHashTraits>;
