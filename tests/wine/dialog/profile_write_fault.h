// A settings file that refuses one write: the nth call of
// WritePrivateProfileStringW that this program makes from now on meets the
// file read-only, so the system itself refuses it; the file is writable
// again at once after. Every other call goes through untouched.
#ifndef ZAV_TESTS_WINE_DIALOG_PROFILE_WRITE_FAULT_H
#define ZAV_TESTS_WINE_DIALOG_PROFILE_WRITE_FAULT_H

// False when the program's import of the function could not be redirected.
bool RefuseNthProfileWrite(int n);

#endif
