// What becomes of an allocation that fails in libxml2 or libxslt. Their
// code does not survive every one: a stylesheet's test (xsl:if) whose XPath
// evaluation ran out of memory follows a null pointer (SIGSEGV), as a
// report of 100,000 points did under a limit of 600 MiB on its address
// space. By default a failed allocation answers null as the C library's
// does; a program that must end in its own words rather than by a signal
// names what is to happen instead.
#pragma once

namespace kv::xml {

// From now on an allocation of libxml2 (and of libxslt, which allocates
// through it) that fails calls `ran_out`, which must not return, in place
// of answering null. Called once, before any thread uses libxml2.
void EndWhenXmlMemoryRunsOut(void (*ran_out)());

}  // namespace kv::xml
