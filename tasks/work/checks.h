// The connection checks a CheckConn runs, each to its end on the calling
// thread. Their outcomes are success codes; a failure HRESULT means that
// the check did not run.
//
// Parent log-in: an http:// or https:// address is a web parent, reached
// with the account, port, proxy option word (1: through the proxy), proxy
// address, account and port, and the configuration script's address (the
// extra text), every wait bounded by kCheckParentSeconds; any other address
// is a library path, read through the local file system. The dial-up line
// is raised first where the settings ask for it; a failed attempt is tried
// once more. S_OK when the test file was read, S_FALSE when not.
//
// CID folder (verify and create): the location (the test file setting) must
// be an absolute UNC, drive or native path, else E_INVALIDARG. The account
// is the stored account whose id is the option, or, when that one is
// missing or the id is 0, the one whose id joins the proxy port (high 16
// bits) and the port (low 16 bits), read from this computer's credential
// store; a store on another computer (the extra text naming one), or an
// id whose account cannot be read, counts as a failed account connection.
// A UNC location is connected with the account. The folder path is made
// as needed, kCheckTestFileName is written in it and deleted; the verify
// check then removes the folders it made, deepest first. No part of the
// path that is a symbolic link is followed or written through, and only
// the check's own file and folders are removed. The outcomes:
// CHECKCONN_S_WRITTEN, CHECKCONN_S_WRITTEN_ACCOUNT_FAILED,
// CHECKCONN_S_NOT_WRITTEN.
//
// Test mail: the e-mail sender's test mail (IVeskMailSender2) through the
// server (the address), from the sender (the proxy address), to the
// recipient (the extra text). S_OK sent, S_FALSE not sent, also when the
// sender lacks that interface; the failure of the sender's creation.
//
// Any other check GUID: E_INVALIDARG.
#pragma once

#include "platform/types/hresult.h"
#include "tasks/carriers.h"

constexpr DWORD kCheckParentSeconds = 10;
inline constexpr char kCheckTestFileName[] = "vesktest.tmp";
// The most bytes of the parent's test file that are read.
constexpr ULONG kCheckMaxTestFileBytes = 1u << 20;

HRESULT RunConnectionCheck(CCheckConnTask* task);
