' Creates the plug-in by its ProgID, as the host does, and calls the members
' a script can reach (VBScript passes by-value arguments only).
On Error Resume Next

Sub Fail(code, what)
    WScript.Echo "FAIL " & code & ": " & what & " (Err " & Err.Number & " " & Err.Description & ")"
    WScript.Quit code
End Sub

Dim plugin, result
Set plugin = CreateObject("glyphane.plug")
If Err.Number <> 0 Then Fail 10, "CreateObject(""glyphane.plug"")"
If TypeName(plugin) <> "_plug" And TypeName(plugin) <> "plug" Then Fail 11, "TypeName " & TypeName(plugin)

result = plugin.Initialize(1, "someone@example.com", Nothing)
If Err.Number <> 0 Then Fail 20, "Initialize"
If result <> True Then Fail 21, "Initialize returned " & result
result = plugin.Initialize(0, "", Nothing)
If Err.Number <> 0 Or result <> True Then Fail 22, "second Initialize"

result = plugin.Uninitialize()
If Err.Number = 0 Then Fail 30, "Uninitialize answered"
Err.Clear

Set plugin = Nothing
WScript.Echo "ok"
WScript.Quit 0
