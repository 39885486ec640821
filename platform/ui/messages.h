// Message queues: one per thread that uses windows, timers or the message
// calls. Posting works from any thread and keeps order per queue; a send to
// a window of another thread waits until that thread pumps.
#pragma once

#include "platform/ui/ui_types.h"

// The same name always gives the same id, from kFirstRegisteredMessage up
// to 0xFFFF; 0 for an empty name or when the ids are used up.
UINT RegisterWindowMessage(const char* name);

// A small number naming the calling thread for PostThreadMessage.
DWORD GetCurrentThreadId();

// Queues a message for the window's thread (a null window: the calling
// thread's own queue). FALSE with ERROR_INVALID_WINDOW_HANDLE when the window
// does not exist, ERROR_MESSAGE_SYNC_ONLY for WM_COPYDATA.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// FALSE with ERROR_INVALID_THREAD_ID when the thread has no queue (a thread
// gets one by calling PeekMessage, GetMessage or creating a window).
BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);

// Calls the window's procedure and answers its result. On the owning thread
// the call is direct. From another thread the caller waits until the owner
// handles it while pumping; meanwhile the caller handles messages sent to
// itself, so two threads sending to each other do not lock up. Answers 0
// with ERROR_INVALID_WINDOW_HANDLE when the window does not exist, or goes
// away (destroyed, or its thread ended) before handling the message.
// WM_COPYDATA hands the procedure a copy of the structure and its data.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Waits for the next message of the calling thread. Sent messages are
// handled inside, then posted messages come in order, then WM_QUIT, then
// due timers. Answers 0 for WM_QUIT, -1 for a null `msg`, else 1.
BOOL GetMessage(MSG* msg);
// Like GetMessage but never waits; FALSE when nothing is there.
BOOL PeekMessage(MSG* msg, UINT remove_flags);
// Nothing to translate without a keyboard; kept so message loops read as usual.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window, or the timer callback of a
// WM_TIMER whose timer was set with one.
LRESULT DispatchMessage(const MSG* msg);
// What the class library's message loop does before it dispatches: a
// keyboard message (WM_KEYFIRST..WM_KEYLAST) is offered to the
// PreTranslateMessage of its window's handler, then of each parent's in
// turn, as long as the window belongs to the calling thread. TRUE when one
// of them kept it: the loop then does not dispatch it. Every other message
// answers FALSE at once.
BOOL WalkPreTranslateTree(MSG* msg);
// GetMessage answers WM_QUIT with `exit_code` once the queue holds no posted
// message.
void PostQuitMessage(int32_t exit_code);

// Timers fire as WM_TIMER of the owning thread once the clock (see clock.h)
// passes their due time; several missed periods give one message. An elapse
// below USER_TIMER_MINIMUM (0 included) means USER_TIMER_MINIMUM.
// With a window: the timer `id` of that window (replaced if it exists);
// answers `id`, or 0 for a window of another thread or a zero id.
// Without a window: a thread timer; answers a new id unless `id` names an
// existing thread timer of the calling thread, which is then replaced.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
