// The facade's enumerations as the road names them.
#pragma once

#include <ZOTPrsExport/Files.h>

#include "SvgPictureWriter.h"

namespace zot::files {

inline writers::PictureView ToolView(View view) {
  switch (view) {
    case View::kX:
      return writers::PictureView::kX;
    case View::kY:
      return writers::PictureView::kY;
    case View::kZ:
      return writers::PictureView::kZ;
    case View::kIso:
      break;
  }
  return writers::PictureView::kIso;
}

}  // namespace zot::files
