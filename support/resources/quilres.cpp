// The resource library QUILRES.DLL: resources only, loaded as data.
extern "C" {
int QSResourceLibraryVersion = 1;
}
