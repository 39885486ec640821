// Users and groups share one name space: a name is taken when either
// collection holds it.
#pragma once

#include "platform/framework/property_object.h"

// Empty 0x80040001; a byte other than an ASCII letter or digit 0x80040015;
// a user or a group of that name 0x80040004; a collection that cannot be
// had, its failure.
HRESULT CheckUserName(const YString& name);
// Any characters; otherwise as a user name.
HRESULT CheckGroupName(const YString& name);
// A password goes to the digest check in the code page of remote
// connections: one it cannot hold whole would be another password there
// ("????"), KV_E_PASSWORD_NOT_IN_CODE_PAGE. Any other is taken.
HRESULT CheckPassword(const YString& password);

// Whether the collection holds the object (false when it cannot be had).
bool InRemoteUsers(IPropertyObject* object);
bool InRemoteGroups(IPropertyObject* object);
