#pragma once
// The editors of colour and picture parameters behind the edit buttons of the
// property window's parameter list (members of TMapObjEdit, in
// ParamEditors.cpp): the class library's colour dialog and a small picture
// window with load and clear buttons.
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"

// "Size: " with the picture's width and height.
AnsiString PictureSizeText(const vcl::TBitmap& picture);
