// The native module's only own source: its code comes whole from the core
// library, and the version script decides what is visible.
