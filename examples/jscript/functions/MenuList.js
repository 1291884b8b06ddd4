// Params:
var s = "";
for (var i = 0; i < Documents.Count; i++) s += Documents.Item(i).Name + "; ";
window.alert("Схемы: " + s);
