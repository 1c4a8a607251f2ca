#pragma once
// Image lists: small images by index, 32-bit colour with a mask (ILC_COLOR32 | ILC_MASK).
#include "Component.h"
#include "base/Handles.h"
#include <commctrl.h>

namespace vcl {

// The list is owned here alone: controls it is given to (grids) only borrow it, so it must
// outlive them or be taken from them first.
class ImageList : public Component {
public:
    explicit ImageList(Component* owner, int width = 16, int height = 16);
    ~ImageList() override;

    // The size in design pixels; the images themselves are scaled to the system's DPI.
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    // Changing the size empties the list.
    void SetSize(int width, int height);
    HIMAGELIST Handle();
    int Count() const;

    // Each answers the new image's index; raises when the list refuses it. The caller keeps
    // (and frees) the icon or bitmaps it gave.
    int AddIcon(HICON icon);
    int Add(HBITMAP image, HBITMAP mask = nullptr);
    void Replace(int index, HICON icon);
    void Delete(int index);
    void Clear();
    // A copy of one image as an icon (the caller destroys it).
    HICON GetIcon(int index);
    void Draw(HDC dc, int index, int x, int y, bool enabled = true);

    NotifyEvent OnChange;

private:
    void Changed();
    UniqueImageList handle_;
    int width_, height_;
};

} // namespace vcl
