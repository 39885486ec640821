// The filter texts of file dialogs: pairs of description and pattern list,
// all separated by "|" ("Text files(*.txt)|*.txt|All|*.*||").
#pragma once

#include "platform/framework/ystring.h"

// "description(shown patterns)|patterns"; "*.*" and one neighbouring
// character are left out of the shown patterns, and no patterns stand for
// "*.*".
YString MakeFilterEntry(const YString& description, const YString& patterns);
// Appends each item of `more` (cut at ";" and ",") that `list` does not
// hold yet, joined by ";".
void MergeExtensionList(YString& list, const YString& more);
// One-based index of the first pair whose description (or description, "|"
// and pattern) begins with `text`, case ignored; -1 when none.
int FindFilterIndex(const YString& filter, const YString& text, bool description_only);
// Description and pattern of the pair `index` (one-based) joined by "|";
// past the end, the last token read followed by "|".
YString GetFilterEntry(const YString& filter, int index);
// The description of pair `index` (0 and 1 both the first), with "|" and its
// pattern when asked; empty past the end.
YString GetFilterDescription(const YString& filter, int index, bool with_pattern);
