/*
 * Wraps a Win32 image list that is created only on first need, at the DPI-scaled size, through
 * Handle. SetSize drops the handle, so the next use recreates the list empty at the new size. Each
 * change to the contents calls Changed, which raises OnChange. Count, Delete, Clear and Draw never
 * create the list; they treat a missing handle as an empty list.
 */
#include "ImgList.h"
#include "Control.h"

namespace vcl {

ImageList::ImageList(Component* owner, int width, int height)
    : Component(owner), width_(width), height_(height) {}

ImageList::~ImageList() = default;

HIMAGELIST ImageList::Handle() {
    // Add, AddIcon, Replace and GetIcon all go through here, so any of them creates the list; the
    // 4 and 4 are the initial capacity and the growth step.
    if (!handle_) {
        // The size is in design pixels, as every size the layer takes: a 16 by 16 list holds
        // the system's small icons at any DPI.
        handle_.reset(::ImageList_Create(ScaleToDpi(width_), ScaleToDpi(height_),
                                         ILC_COLOR32 | ILC_MASK, 4, 4));
        if (!handle_) RaiseLastOSError();
    }
    return handle_.get();
}

void ImageList::SetSize(int width, int height) {
    handle_.reset();
    width_ = width;
    height_ = height;
    Changed();
}

int ImageList::Count() const {
    // Before the handle exists the list holds nothing, so this answers 0 without creating it.
    return handle_ ? ::ImageList_GetImageCount(handle_.get()) : 0;
}

void ImageList::Changed() {
    if (OnChange) OnChange(this);
}

int ImageList::AddIcon(HICON icon) {
    // Index -1 makes ImageList_ReplaceIcon append rather than replace.
    int index = ::ImageList_ReplaceIcon(Handle(), -1, icon);
    if (index < 0) throw Exception("The image could not be added to the image list");
    Changed();
    return index;
}

int ImageList::Add(HBITMAP image, HBITMAP mask) {
    int index = ::ImageList_Add(Handle(), image, mask);
    if (index < 0) throw Exception("The image could not be added to the image list");
    Changed();
    return index;
}

void ImageList::Replace(int index, HICON icon) {
    if (::ImageList_ReplaceIcon(Handle(), index, icon) < 0)
        throw Exception("The image could not be replaced");
    Changed();
}

void ImageList::Delete(int index) {
    // OnChange fires only when a removal actually happened.
    if (handle_ && ::ImageList_Remove(handle_.get(), index)) Changed();
}

void ImageList::Clear() {
    // Index -1 removes every image. Changed fires even when no handle exists yet.
    if (handle_) ::ImageList_Remove(handle_.get(), -1);
    Changed();
}

HICON ImageList::GetIcon(int index) {
    return ::ImageList_GetIcon(Handle(), index, ILD_NORMAL);
}

void ImageList::Draw(HDC dc, int index, int x, int y, bool enabled) {
    // Nothing can be drawn before the list exists or for a negative index, such as one that an
    // OnGetImageIndex handler leaves unset.
    if (!handle_ || index < 0) return;
    if (enabled) {
        ::ImageList_Draw(handle_.get(), index, dc, x, y, ILD_TRANSPARENT);
    } else {
        IMAGELISTDRAWPARAMS p{};
        p.cbSize = sizeof p;
        p.himl = handle_.get();
        p.i = index;
        p.hdcDst = dc;
        p.x = x;
        p.y = y;
        p.rgbBk = CLR_NONE;
        p.rgbFg = CLR_NONE;
        p.fStyle = ILD_TRANSPARENT;
        // ILS_SATURATE draws the image desaturated, which gives the disabled look.
        p.fState = ILS_SATURATE;
        ::ImageList_DrawIndirect(&p);
    }
}

} // namespace vcl
