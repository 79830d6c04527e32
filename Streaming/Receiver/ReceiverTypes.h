// The receiver firmware families and the TV/radio modes; the numbers are stored in settings and
// plans and never change.
#pragma once

enum _ReceiverType : int {
    BoxTypeUnknown = 0,
    BoxTypeNeutrino = 1,
    BoxTypeEnigma2 = 2,
    BoxTypeDreamE1 = 3,
    BoxTypeNeutrinoHD = 4,
    BoxTypeFortis = 5,
};

enum _ReceiverDispalyMode : int {
    DisplayModeTV = 0,
    DisplayModeRadio = 1,
    DisplayModeUnknown = 2,
};
