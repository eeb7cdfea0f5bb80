/* A tiny program for the launch test: started by the stub after a clean run,
   it writes "launched.txt" into its current directory with its own path. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  char path[MAX_PATH];
  DWORD written = 0;
  HANDLE file;
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  GetModuleFileNameA(NULL, path, sizeof path);
  file = CreateFileA("launched.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  WriteFile(file, path, lstrlenA(path), &written, NULL);
  CloseHandle(file);
  return 0;
}
