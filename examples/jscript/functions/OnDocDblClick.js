// Params: Doc, Info
var o = Info.Object;
if (o != null) window.alert("OnDocDblClick: " + o.Name);
