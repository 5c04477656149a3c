{ Speed reference for the job file: the same two counted lists of item
  records, read and written by Free Pascal's own component streaming
  (TStream.ReadComponent / WriteComponent) on a component with the job item's
  published properties. The whole file is read into memory first; the records
  are written through a buffered file stream, which here is about twice as
  fast as building the content in a memory stream and saving that.

    jobstream IN OUT     read IN, write it again as OUT }
program jobstream;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils, BufStream;

type
  TJobStatus = (jsStart, jsPause, jsStop);
  TJobExitCode = (jeNone, jeReceiver, jeCaller, jeTimeout);

  { No stored form of its own: a plain object, not a persistent one. }
  TWaveMessages = class
  public
    ReadyMessage, RegistedMessage, MainMessage, StoppedMessage: TStringList;
    constructor Create;
    destructor Destroy; override;
  end;

  TJobItem = class;

  TJobList = class
  public
    Items: TFPList;
    constructor Create;
    destructor Destroy; override;
    procedure Clear;
  end;

  TJobItem = class(TComponent)
  private
    FParent: TJobItem;
    FComment: string;
    FNumberList: TStringList;
    FStartTime: TDateTime;
    FEndTime: TDateTime;
    FCallInterval: Integer;
    FOffHookTimeOut: Integer;
    FWaveMessages: TWaveMessages;
    FNextTime: TDateTime;
    FCurrentNumberIndex: Integer;
    FCallCount: Integer;
    FStatus: TJobStatus;
    FLog: TStringList;
    FExitCode: TJobExitCode;
    FJob: TJobList;
    FID: Integer;
    FSpeechMessage: string;
    FSpecializeOpenning: Boolean;
    FOpenningInterval: Integer;
    FOpenningCount: Integer;
    FEnableEndingNotice: Boolean;
    FEndingMailAddress: string;
    FPosHint: Integer;
    procedure SetNumberList(Value: TStrings);
    function GetNumberList: TStrings;
    procedure SetLog(Value: TStrings);
    function GetLog: TStrings;
    function GetIndex: Integer;
    procedure SetIndex(Value: Integer);
    function GetJob: TObject;
    procedure SetJob(Value: TObject);
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
  published
    property Parent: TJobItem read FParent write FParent;
    property Comment: string read FComment write FComment;
    property NumberList: TStrings read GetNumberList write SetNumberList;
    property StartTime: TDateTime read FStartTime write FStartTime;
    property EndTime: TDateTime read FEndTime write FEndTime;
    property CallInterval: Integer read FCallInterval write FCallInterval;
    property OffHookTimeOut: Integer read FOffHookTimeOut write FOffHookTimeOut;
    property WaveMessages: TWaveMessages read FWaveMessages;
    property NextTime: TDateTime read FNextTime write FNextTime;
    property CurrentNumberIndex: Integer read FCurrentNumberIndex write FCurrentNumberIndex;
    property CallCount: Integer read FCallCount write FCallCount default 1;
    property Status: TJobStatus read FStatus write FStatus;
    property Log: TStrings read GetLog write SetLog;
    property ExitCode: TJobExitCode read FExitCode write FExitCode;
    property Job: TObject read GetJob write SetJob stored False;
    property ID: Integer read FID;
    property SpeechMessage: string read FSpeechMessage write FSpeechMessage;
    property SpecializeOpenning: Boolean read FSpecializeOpenning write FSpecializeOpenning;
    property OpenningInterval: Integer read FOpenningInterval write FOpenningInterval;
    property OpenningCount: Integer read FOpenningCount write FOpenningCount;
    property EnableEndingNotice: Boolean read FEnableEndingNotice write FEnableEndingNotice;
    property EndingMailAddress: string read FEndingMailAddress write FEndingMailAddress;
    property Index: Integer read GetIndex write SetIndex;
  end;

constructor TWaveMessages.Create;
begin
  ReadyMessage := TStringList.Create;
  RegistedMessage := TStringList.Create;
  MainMessage := TStringList.Create;
  StoppedMessage := TStringList.Create;
end;

destructor TWaveMessages.Destroy;
begin
  ReadyMessage.Free;
  RegistedMessage.Free;
  MainMessage.Free;
  StoppedMessage.Free;
  inherited;
end;

constructor TJobList.Create;
begin
  Items := TFPList.Create;
end;

destructor TJobList.Destroy;
begin
  Clear;
  Items.Free;
  inherited;
end;

procedure TJobList.Clear;
begin
  while Items.Count > 0 do
    TJobItem(Items[Items.Count - 1]).Free;
end;

constructor TJobItem.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FNumberList := TStringList.Create;
  FLog := TStringList.Create;
  FWaveMessages := TWaveMessages.Create;
  FCallInterval := 3600;
  FOffHookTimeOut := 30;
  FStatus := jsStop;
  { A record leaves CallCount out exactly when it is 1. }
  FCallCount := 1;
end;

destructor TJobItem.Destroy;
begin
  SetJob(nil);
  FNumberList.Free;
  FLog.Free;
  FWaveMessages.Free;
  inherited;
end;

procedure TJobItem.SetNumberList(Value: TStrings);
begin
  FNumberList.Assign(Value);
end;

function TJobItem.GetNumberList: TStrings;
begin
  Result := FNumberList;
end;

procedure TJobItem.SetLog(Value: TStrings);
begin
  FLog.Assign(Value);
end;

function TJobItem.GetLog: TStrings;
begin
  Result := FLog;
end;

function TJobItem.GetJob: TObject;
begin
  Result := FJob;
end;

procedure TJobItem.SetJob(Value: TObject);
begin
  if Value = FJob then
    Exit;
  if FJob <> nil then
    FJob.Items.Delete(GetIndex);
  FJob := TJobList(Value);
  if FJob <> nil then
  begin
    FID := FJob.Items.Count;
    FPosHint := FJob.Items.Add(Self);
  end;
end;

{ Positions are remembered: a linear search per item would make reading,
  writing and freeing a long list quadratic, which is no cost of streaming. }
function TJobItem.GetIndex: Integer;
begin
  if FJob = nil then
    Result := -1
  else if (FPosHint < FJob.Items.Count) and (FJob.Items[FPosHint] = Pointer(Self)) then
    Result := FPosHint
  else
  begin
    FPosHint := FJob.Items.IndexOf(Self);
    Result := FPosHint;
  end;
end;

procedure TJobItem.SetIndex(Value: Integer);
var
  Current: Integer;
begin
  if FJob = nil then
    Exit;
  if (Value < 0) or (Value >= FJob.Items.Count) then
    raise EListError.CreateFmt('リストのインデックスが範囲を超えています (%d)', [Value]);
  Current := GetIndex;
  if Current <> Value then
  begin
    FJob.Items.Move(Current, Value);
    FPosHint := Value;
  end;
end;

procedure ReadList(Stream: TStream; List: TJobList);
var
  N, I: LongInt;
  Item: TJobItem;
begin
  List.Clear;
  N := LongInt(Stream.ReadDWord);
  for I := 1 to N do
  begin
    Item := TJobItem.Create(nil);
    Item.Job := List;
    Stream.ReadComponent(Item);
  end;
end;

procedure WriteList(Stream: TStream; List: TJobList);
var
  I: Integer;
begin
  Stream.WriteDWord(DWord(List.Items.Count));
  for I := 0 to List.Items.Count - 1 do
    Stream.WriteComponent(TJobItem(List.Items[I]));
end;

var
  Outbox, Sent: TJobList;
  Input: TMemoryStream;
  Output: TBufferedFileStream;
begin
  if ParamCount <> 2 then
  begin
    WriteLn(StdErr, 'Usage: jobstream IN OUT');
    Halt(2);
  end;
  Outbox := TJobList.Create;
  Sent := TJobList.Create;
  Input := TMemoryStream.Create;
  Input.LoadFromFile(ParamStr(1));
  ReadList(Input, Outbox);
  ReadList(Input, Sent);
  Input.Free;
  Output := TBufferedFileStream.Create(ParamStr(2), fmCreate);
  WriteList(Output, Outbox);
  WriteList(Output, Sent);
  Output.Free;
  Outbox.Free;
  Sent.Free;
end.
