// The images of the library's items in the host's list: the index each
// node and row names, and the icon of the console module's resources it
// shows.
#pragma once

#include "console/res/strings.h"
#include "console/snapin/snapin.h"
#include "platform/ui/resources.h"

enum LibraryImage : LONG {
  kImageLibrary = 0,
  kImageFolder = 1,
  kImageFolderOpen = 2,
  kImagePackage = 3,
  kImageInstallation = 4,
  kImageSchedule = 5,
  kImageWasteBin = 6,
};

// Gives the host the icons of the module's resources.
inline void SetLibraryImages(IConsoleHost* host, HINSTANCE module) {
  constexpr struct {
    LONG index;
    UINT icon;
  } kImages[] = {
      {kImageLibrary, IDI_LIBRARY},      {kImageFolder, IDI_FOLDER},       {kImageFolderOpen, IDI_FOLDER_OPEN},
      {kImagePackage, IDI_PACKAGE},      {kImageInstallation, IDI_INSTALLATION}, {kImageSchedule, IDI_SCHEDULE},
      {kImageWasteBin, IDI_WASTE_BIN},
  };
  if (!host) return;
  for (const auto& image : kImages) {
    if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(image.icon))) host->SetImage(image.index, icon);
  }
}
