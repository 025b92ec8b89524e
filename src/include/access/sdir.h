/*
 * access/sdir.h
 *    The direction of a scan. Plan nodes store it too (as a 32-bit value).
 */
#ifndef ACCESS_SDIR_H
#define ACCESS_SDIR_H

enum ScanDirectionKind : int32
{
    BackwardScanDirection = -1,
    NoMovementScanDirection = 0,
    ForwardScanDirection = 1,
};

typedef ScanDirectionKind ScanDirection;

#define ScanDirectionIsForward(direction) ((direction) == ForwardScanDirection)
#define ScanDirectionIsBackward(direction) ((direction) == BackwardScanDirection)

#endif /* ACCESS_SDIR_H */
