/* Installs a printer in the Wine prefix the scenarios copy, as a user who
   has one: Wine's PostScript driver on the port FILE:, with the PPD file
   named on the command line, made the default.

     add_printer PPD-PATH */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>
#include <winspool.h>

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    fprintf(stderr, "add_printer: name the PPD file\n");
    return 2;
  }
  // The driver reads the printer's description from its data file.
  wchar_t folder[MAX_PATH] = L"", data[MAX_PATH + 16] = L"";
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(NULL, NULL, 1, (LPBYTE)folder, sizeof folder, &need)) {
    fprintf(stderr, "add_printer: no driver folder (%lu)\n", GetLastError());
    return 1;
  }
  CreateDirectoryW(folder, NULL);
  swprintf(data, sizeof data / sizeof data[0], L"%ls\\3", folder);
  CreateDirectoryW(data, NULL);
  swprintf(data, sizeof data / sizeof data[0], L"%ls\\3\\generic.ppd", folder);
  if (!CopyFileW(argv[1], data, FALSE)) {
    fprintf(stderr, "add_printer: cannot copy the PPD file (%lu)\n", GetLastError());
    return 1;
  }
  DRIVER_INFO_3W driver = {0};
  driver.cVersion = 3;
  driver.pName = L"Wine PostScript Driver";
  driver.pDriverPath = L"wineps.drv";
  driver.pDataFile = L"generic.ppd";
  driver.pConfigFile = L"wineps.drv";
  if (!AddPrinterDriverW(NULL, 3, (LPBYTE)&driver) && GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    fprintf(stderr, "add_printer: no driver (%lu)\n", GetLastError());
    return 1;
  }
  PRINTER_INFO_2W printer = {0};
  printer.pPrinterName = L"File Printer";
  printer.pPortName = L"FILE:";
  printer.pDriverName = L"Wine PostScript Driver";
  printer.pPrintProcessor = L"WinPrint";
  printer.pDatatype = L"RAW";
  printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE made = AddPrinterW(NULL, 2, (LPBYTE)&printer);
  if (!made && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) {
    fprintf(stderr, "add_printer: no printer (%lu)\n", GetLastError());
    return 1;
  }
  if (made) ClosePrinter(made);
  if (!SetDefaultPrinterW(L"File Printer")) {
    fprintf(stderr, "add_printer: not made the default (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
