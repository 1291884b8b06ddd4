#pragma once
// The classes of the map model, for headers that only pass them around.
class TParam;
class TParams;
class TObjectParam;
class TMapMark;
class TMapMarks;
class TMapObject;
class TMapObjects;
class TMapPage;
class TMapPages;
class TMapDocument;
class TMapComms;
class TMapComm;
class TMapCommNode;
class TMapCommStatus;
class TMapCommLevels;
class TMapLayersEdit;
