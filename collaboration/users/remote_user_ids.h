// Class ids and result codes of the remote users, groups and rights, for
// the modules that create them by class id and test their answers.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_RemoteUser = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7101");
inline constexpr CLSID CLSID_RemoteUsersGroup = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7102");
inline constexpr CLSID CLSID_RemoteUsersRights = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7103");
inline constexpr GUID LIBID_VumoData = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c71ff");

// Property ids shared by users, groups and rights.
inline constexpr int32_t kRemoteName = 1;
inline constexpr int32_t kRemoteRights = 2;       // rights: the rights word
inline constexpr int32_t kRemotePassword = 3;     // user: the password
inline constexpr int32_t kRemoteObject = 3;       // rights: the user or group
inline constexpr int32_t kRemoteFullName = 4;
inline constexpr int32_t kRemoteDescription = 16;
inline constexpr int32_t kRemoteMembership = 20;  // user: its groups; group: its users
inline constexpr int32_t kRemoteFolder = 50;      // rights: the project that holds it

// Name checks.
inline constexpr HRESULT KV_E_NAME_EMPTY = MakeHResult(0x80040001u);
inline constexpr HRESULT KV_E_NAME_IN_USE = MakeHResult(0x80040004u);
inline constexpr HRESULT KV_E_NAME_NOT_ALPHANUMERIC = MakeHResult(0x80040015u);
// A password the code page of remote connections cannot hold whole (the
// system's code for a character with no mapping in a code page).
inline constexpr HRESULT KV_E_PASSWORD_NOT_IN_CODE_PAGE = MakeHResult(0x80070459u);
// A change this session made to a user the users store no longer holds
// (another session removed him): the store was written without it.
inline constexpr HRESULT KV_E_USER_NOT_IN_STORE = MakeHResult(0x80040420u);
// The users store could not take this session's changes at its end: they
// are kept in a file beside it, which the next start applies.
inline constexpr HRESULT KV_S_USERS_KEPT = MakeHResult(0x00040421u);
// A user's groups page left without any group.
inline constexpr HRESULT KV_E_USER_WITHOUT_GROUP = MakeHResult(0x80040408u);

// The value flag a user's or group's name reports once it is in its
// collection.
inline constexpr uint32_t kValueFlagShared = 0x80;
