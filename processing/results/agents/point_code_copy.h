// Copies of point codes: the codes of a rover occupation go along to every
// point its kinematic observation makes. A copy keeps its code definition
// (found or made in the job of the code's holder) and its attributes.
#pragma once

#include "platform/framework/wrappers.h"

// A new point code filled from `source` (CopyCodeData). With `own_context`
// clear the links and deletions happen in the current context with its
// notice; set, in none and without notice.
TComPropertyObject CopyPointCode(IPropertyObject* source, bool with_definitions, bool own_context);
// Fills `target` from `source`: its name, and for a point code its values,
// its definition (with `with_definitions`) and code string; a code
// definition as source becomes the target's definition. Then the
// attributes.
void CopyCodeData(IPropertyObject* target, IPropertyObject* source, bool with_definitions, bool own_context);
// Clones every attribute of `source` into `target`, replacing an attribute
// of the same name, and links clones and definitions (with
// `with_definitions`).
void CopyCodeAttributes(IPropertyObject* target, IPropertyObject* source, bool own_context, bool with_definitions);
