// The tests' customisation provider: the configuration library of an
// extension package, with one page whose edit holds a server name, kept
// as the string of key 1 under key <n> of the settings node it is attached
// to. It is built once per name (CUSTOMISATION_PROVIDER_NAME) and appends
// every call made to it, as "<name> <call>", to the file that the
// environment value CUSTOMISATION_PROVIDER_LOG names.
#pragma once

#define IDD_TEST_CUSTOMISATION 100
#define IDC_TEST_CUSTOMISATION_SERVER 1001
