/*
 * Packs frames onto a single page image and cuts them back out of it. PackPage crops each frame to
 * a piece, shares equal pieces, sorts them by size, lays them out in rows, and only then draws the
 * page and completes the entries. FrameFromPage goes the other way, needing just the page and one
 * entry.
 */
#include "TexturePage.h"

#include <algorithm>
#include <numeric>

namespace fennick {

bool PackPage(const std::vector<PageFrame>& frames, int pageWidth, int pageHeight, TexturePage& out,
              std::string& error)
{
    struct Piece {
        Image image;
        int x = 0, y = 0;
    };
    std::vector<Piece> pieces;
    // Index of the piece each frame uses; several frames may point to the same one.
    std::vector<int> pieceOf(frames.size());
    out.entries.assign(frames.size(), PageEntry{});

    for (size_t i = 0; i < frames.size(); ++i) {
        const Image& img = *frames[i].image;
        Box box{0, 0, img.width - 1, img.height - 1};
        if (frames[i].trim) box = OpaqueBox(img);
        // A fully transparent frame still needs a rectangle: keep one pixel of it.
        if (box.Empty()) box = Box{0, 0, 0, 0};
        Image piece = Crop(img, box);
        PageEntry& e = out.entries[i];
        // The target offset remembers what trimming removed. A 10 x 10 frame visible in columns
        // 2..5 and rows 3..8 gets target (2, 3), size 4 x 6 and full size 10 x 10.
        e.tgtX = box.left;
        e.tgtY = box.top;
        e.tgtW = e.srcW = piece.width;
        e.tgtH = e.srcH = piece.height;
        e.fullW = img.width;
        e.fullH = img.height;
        auto same = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.image == piece; });
        if (same != pieces.end()) {
            pieceOf[i] = static_cast<int>(same - pieces.begin());
        } else {
            pieceOf[i] = static_cast<int>(pieces.size());
            pieces.push_back(Piece{std::move(piece)});
        }
    }

    std::vector<size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), 0);
    // Tallest first, so no later piece can outgrow its row. The stable sort keeps equal sizes in
    // frame order, which makes the layout repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (pieces[a].image.height != pieces[b].image.height) return pieces[a].image.height > pieces[b].image.height;
        return pieces[a].image.width > pieces[b].image.width;
    });

    // Shelves: fill a row left to right; a row is as tall as its first (tallest) piece.
    int x = 0, y = 0, shelfHeight = 0;
    for (size_t idx : order) {
        Piece& p = pieces[idx];
        if (p.image.width > pageWidth) {
            error = "a piece is wider than the page";
            return false;
        }
        // The first piece of a row never wraps, as the check above proved that it fits the width.
        if (x > 0 && x + p.image.width > pageWidth) {
            y += shelfHeight + kPiecePadding;
            x = 0;
            shelfHeight = 0;
        }
        // On failure the entries are already filled but lack their page positions, so use the
        // output only after true.
        if (y + p.image.height > pageHeight) {
            error = "the pieces do not fit on one " + std::to_string(pageWidth) + " x " + std::to_string(pageHeight) +
                    " page";
            return false;
        }
        p.x = x;
        p.y = y;
        shelfHeight = std::max(shelfHeight, p.image.height);
        x += p.image.width + kPiecePadding;
    }

    out.image = Image(pageWidth, pageHeight);
    for (const Piece& p : pieces) Blit(out.image, p.image, p.x, p.y);
    // Positions are known only after the layout, so the entries get them in this second pass,
    // duplicates through their shared piece.
    for (size_t i = 0; i < frames.size(); ++i) {
        out.entries[i].srcX = pieces[pieceOf[i]].x;
        out.entries[i].srcY = pieces[pieceOf[i]].y;
        out.entries[i].page = 0;
    }
    return true;
}

Image FrameFromPage(const Image& page, const PageEntry& e)
{
    if (e.fullW <= 0 || e.fullH <= 0) return Image{};
    Image frame(e.fullW, e.fullH);
    // A rectangle that is empty or reaches off the page yields a fully transparent frame of the
    // full size.
    if (e.srcX < 0 || e.srcY < 0 || e.srcW <= 0 || e.srcH <= 0 || e.srcX + e.srcW > page.width ||
        e.srcY + e.srcH > page.height)
        return frame;
    // Box sides are inclusive, hence the -1: srcX 10 with srcW 4 ends at column 13.
    Box src{e.srcX, e.srcY, e.srcX + e.srcW - 1, e.srcY + e.srcH - 1};
    Blit(frame, Crop(page, src), e.tgtX, e.tgtY);
    return frame;
}

} // namespace fennick
